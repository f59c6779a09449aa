// Hex grids, image files and the Device tab's memory read and write.
#include "app/mainwindow.h"

#include "app/progress_popup.h"

#include "app/connection/target_connection.h"

#include "app/memory/file_dialogs.h"
#include "app/memory/qcenteritemmodel.h"
#include "app/message_boxes.h"
#include "core/checksum_compare_operation.h"
#include "core/memory_operations.h"
#include "memory/chip_regions.h"
#include "memory/device_memory_rules.h"
#include "memory/file_checksum.h"
#include "memory/flash_image.h"
#include "memory/hex_grid_rules.h"
#include "memory/image_compare.h"
#include "memory/image_file_reader.h"
#include "platform/file_replace.h"
#include "record/record_entry.h"
#include "settings/file_folder.h"
#include "settings/recent_files.h"
#include "settings/view_settings.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <cstring>
#include <utility>

namespace {

constexpr int device_grid = MainWindow::device_grid;
constexpr int file_grid = MainWindow::file_grid;
QString red(const QString &line)
{
    return QStringLiteral("<font color='red'>") + line + QStringLiteral("</font>");
}

QString green(const QString &line)
{
    return QStringLiteral("<font color='green'>") + line + QStringLiteral("</font>");
}

QString tab_title(int grid)
{
    return grid == device_grid ? QStringLiteral("Device") : QStringLiteral("File");
}

} // namespace

QTableView *MainWindow::grid_view(int grid) const
{
    return grid == device_grid ? ui->tableViewDevice : ui->tableViewFile;
}

QCenterItemModel *MainWindow::grid_model(int grid) const
{
    return static_cast<QCenterItemModel *>(grid_view(grid)->model());
}

void MainWindow::attach_grid(int grid)
{
    if (grid == device_grid)
        connect(grid_model(grid), &QCenterItemModel::cell_typed, this,
                &MainWindow::on_itemDeviceChanged, Qt::UniqueConnection);
    else
        connect(grid_model(grid), &QCenterItemModel::cell_typed, this,
                &MainWindow::on_itemFileChanged, Qt::UniqueConnection);
}

void MainWindow::detach_grid(int grid)
{
    if (grid == device_grid)
        disconnect(grid_model(grid), &QCenterItemModel::cell_typed, this,
                   &MainWindow::on_itemDeviceChanged);
    else
        disconnect(grid_model(grid), &QCenterItemModel::cell_typed, this,
                   &MainWindow::on_itemFileChanged);
}

void MainWindow::setup_grid(QTableView *view)
{
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(15);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{border-top:0px solid #E5E5E5;border-left:0px solid "
                       "#E5E5E5;border-right:0.5px solid #E5E5E5;border-bottom: 0.5px solid "
                       "#E5E5E5;background-color:white;padding:4px;}"));

    auto *model = new QCenterItemModel(this);
    model->clear();
    view->setModel(model);

    view->setColumnWidth(hex_grid::address_column, 90);
    for (int column = 1; column <= hex_grid::bytes_per_row; ++column)
        view->setColumnWidth(column, 40);
    view->setColumnWidth(hex_grid::ascii_column, 200);
}

ByteDocument &MainWindow::grid_document(int grid)
{
    if (grid == device_grid)
        return device_memory;
    return flash_image_view ? image_bytes : file_bytes;
}

FlashImage MainWindow::file_image()
{
    if (!file_image_read) {
        file_image_reading = read_flash_image(file_bytes.bytes(), image_load_offset(file_path));
        image_bytes.load_ranges(file_image_reading.bytes, file_image_reading.ranges);
        file_image_reading.bytes.clear();
        file_image_read = true;
    }
    FlashImage image = file_image_reading;
    image.bytes = image_bytes.bytes(); // with the edits made in the Flash Image view
    return image;
}

void MainWindow::forget_file_image()
{
    file_image_reading = FlashImage();
    file_image_read = false;
    image_bytes.clear();
}

void MainWindow::fill_grid(int grid)
{
    // The model computes every cell when the view asks for it, so a fill costs the same for
    // any size; the progress window is still shown and closed as before.
    if (grid == file_grid && flash_image_view)
        file_image();
    ByteDocument &document = grid_document(grid);
    attach_grid(grid);
    popup->set_range(0, document.bytes().size());
    grid_model(grid)->view(&document);
    popup->set_value(document.bytes().size());
    popup->close_soon();
}

void MainWindow::show_device_tab_modified(bool modified)
{
    ui->tabWidget->setTabText(device_grid, tab_title(device_grid) +
                                               (modified ? QStringLiteral(" *") : QString()));
}

void MainWindow::apply_cell_edit(int grid, const QModelIndex &index)
{
    QCenterItemModel *model = grid_model(grid);
    ByteDocument &document = grid_document(grid);
    const hex_grid::CellEdit edit = hex_grid::decide_cell_edit(
        document.bytes(), model->byte_offset(index.row(), index.column()),
        model->data(index).toString());
    using Action = hex_grid::CellEdit::Action;
    switch (edit.action) {
    case Action::Ignore:
    case Action::Unchanged:
        return;
    case Action::OutOfRange:
    case Action::NotANumber:
        message_boxes::warning(this, edit.action == Action::OutOfRange
                                         ? QStringLiteral("Out of range")
                                         : QStringLiteral("Please input a number"));
        // Without the typed text the cell shows its byte again, or nothing past the end.
        model->clear_cell_text(index);
        return;
    case Action::Apply:
        break;
    }

    // The document shows the byte in the grid and, for the Device grid, keeps it for Write.
    document.edit_byte(edit.offset, edit.value);
    model->set_mark(edit.offset, CellMark::Edited);
    if (grid == file_grid)
        ui->tabWidget->setTabText(grid, tab_title(grid) + QStringLiteral(" *"));
}

void MainWindow::on_itemDeviceChanged(const QModelIndex &index)
{
    apply_cell_edit(device_grid, index);
}

void MainWindow::on_itemFileChanged(const QModelIndex &index)
{
    apply_cell_edit(file_grid, index);
}

void MainWindow::restore_file_view()
{
    flash_image_view = read_flash_image_view();
    ui->actionFlashImage->setChecked(flash_image_view);
}

void MainWindow::on_actionFlashImage_triggered(bool checked)
{
    flash_image_view = checked;
    write_flash_image_view(checked);
    // Only a grid that shows a file changes; each view keeps its own edits.
    if (file_path.isEmpty() && grid_model(file_grid)->rowCount() == 0)
        return;
    popup->show(QStringLiteral("Loading..."));
    fill_grid(file_grid);
    if (flash_image_view)
        append_log(file_image_log());
}

QString MainWindow::file_image_log()
{
    const FlashImage image = file_image();
    if (!image.error.isEmpty())
        return red(QStringLiteral("not an image: ") + image.error.toHtmlEscaped());
    return image_summary(image);
}

void MainWindow::on_actionFileOpen_triggered()
{
    const QString path = file_dialogs::open_image(this, read_file_folder(settings_file_path()));
    if (path.isEmpty())
        return;
    open_image_file(path);
}

void MainWindow::open_image_file(const QString &path)
{
    ui->tableViewFile->setUpdatesEnabled(false);
    const bool loaded = load_file(path);
    ui->tableViewFile->setUpdatesEnabled(true);
    if (!loaded)
        return;
    ui->tabWidget->setTabText(file_grid, tab_title(file_grid));
    remember_recent_file(path);
    remember_file_folder(path);
}

bool MainWindow::load_file(const QString &path)
{
    // Read first: a file that is refused or unreadable leaves the open image, its grid and
    // the status line as they were.
    const image_file::Reading image = image_file::read_image(path);
    if (image.outcome != image_file::Reading::Outcome::Read) {
        message_boxes::warning(this, image_file::refusal_text(path, image).toHtmlEscaped());
        return false;
    }
    file_path = path;
    status_label->setText(path);
    append_log(QStringLiteral("open file: ") + path);
    QString size_line = QStringLiteral("file size:<font color='blue'>%1</font> bytes, "
                                       "checksum:<font color='blue'>0x%2</font> ")
                            .arg(image.size)
                            .arg(crc16_xmodem(image.bytes.constData(), image.bytes.size()), 0, 16);
    ui->tabWidget->setCurrentIndex(file_grid);
    file_bytes.load(image.bytes, 0);
    forget_file_image();
    popup->show(QStringLiteral("Loading..."));
    fill_grid(file_grid);
    // The image is known only once the file is read; its figures join the file's.
    if (flash_image_view)
        size_line += file_image_log();
    append_log(size_line);
    update_compare_action();
    return true;
}

void MainWindow::on_actionFileClose_triggered()
{
    if (file_path.isEmpty())
        return;
    append_log(QStringLiteral("Close file: ") + file_path);
    file_path.clear();
    status_label->setText(QStringLiteral("KelvoryTech 32bit Tool."));
    detach_grid(file_grid);
    file_bytes.clear();
    forget_file_image();
    grid_model(file_grid)->view(&file_bytes);
    ui->tabWidget->setTabText(file_grid, tab_title(file_grid));
    update_compare_action();
}

bool MainWindow::save_bytes(const QString &path, const QByteArray &bytes, int *error)
{
    // Written beside the target and renamed over it only when every byte is on disk, so a
    // failed save never leaves a truncated file in place of a good one.
    return platform::replace_file(QFile::encodeName(path).toStdString(), bytes.constData(),
                                  std::size_t(bytes.size()), error);
}

void MainWindow::on_actionFileSaveAs_triggered()
{
    const int tab = ui->tabWidget->currentIndex() == file_grid ? file_grid : device_grid;
    const bool image_view = tab == file_grid && flash_image_view;
    const FlashImage image = image_view ? file_image() : FlashImage();
    if (grid_document(tab).bytes().isEmpty()) {
        message_boxes::warning(this, QStringLiteral("No data for save"));
        return;
    }
    const QString folder = read_file_folder(settings_file_path());
    const auto in_folder = [&folder](const QString &name) {
        return folder.isEmpty() ? name : QDir(folder).filePath(name);
    };
    const QString path =
        tab == device_grid
            ? file_dialogs::save_binary(
                  this, QStringLiteral("Save device memory data as..."),
                  in_folder(read_address_text + QStringLiteral("_") + read_size_text))
        : image_view ? file_dialogs::save_image(this, QStringLiteral("Save file data as..."),
                                                in_folder(QString()))
                     : file_dialogs::save_binary(this, QStringLiteral("Save file data as..."),
                                                 in_folder(QString()));
    if (path.isEmpty())
        return;
    QByteArray bytes = grid_document(tab).bytes();
    if (image_view) {
        // The image keeps its addresses in a text file; a binary runs from its lowest
        // address, the gaps erased flash (0xFF).
        const file_dialogs::ImageFormat format = file_dialogs::image_format_of(path);
        if (format != file_dialogs::ImageFormat::Binary) {
            bytes = image_text_file(image, format == file_dialogs::ImageFormat::IntelHex
                                               ? ImageTextFormat::IntelHex
                                               : ImageTextFormat::SRecord);
        } else if (image.span() > max_flat_image_size) {
            message_boxes::warning(this, QStringLiteral("The image spans more than 256 MiB, too "
                                                        "much for one binary file"));
            return;
        } else {
            bytes = flat_image(image);
        }
    }
    int error = 0;
    if (!save_bytes(path, bytes, &error)) {
        const QString text = platform::is_write_error(error)
                                 ? QStringLiteral("Can not write file %1: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                                 : QStringLiteral("Can not open file ") + path;
        message_boxes::warning(this, text.toHtmlEscaped());
        return;
    }
    remember_file_folder(path);
    grid_document(tab).set_modified(false);
    ui->tabWidget->setTabText(tab, tab_title(tab));
}

void MainWindow::remember_file_folder(const QString &path)
{
    write_file_folder(QFileInfo(path).absolutePath(), settings_file_path());
}

void MainWindow::on_pushButtonRead_clicked(bool)
{
    const QString address_text = ui->lineEditAddress->text().trimmed().toLower();
    quint32 address = 0;
    if (!device_memory::parse_read_field(address_text, &address)) {
        message_boxes::warning(this, QStringLiteral("Invalid Address"));
        return;
    }
    const QString size_text = ui->lineEditSize->text().trimmed();
    quint32 size = 0;
    if (!device_memory::parse_read_field(size_text, &size)) {
        message_boxes::warning(this, QStringLiteral("Invalid Size"));
        return;
    }
    if (size == 0) {
        message_boxes::warning(this, QStringLiteral("Size must be greater than 0"));
        return;
    }
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (!may_discard_device_edits(QStringLiteral("Read")))
        return;
    read_size_text = size_text;
    read_address_text = address_text;
    // The grid shows the old bytes until the new ones come; its edits are gone already.
    device_memory.drop_edits();
    start_read(address, size);
    ui->pushButtonRead->setEnabled(false);
    popup->show(QStringLiteral("Loading..."));
}

void MainWindow::show_file_bytes(const QByteArray &bytes)
{
    file_bytes.load(bytes, 0);
    forget_file_image();
    fill_grid(file_grid);
}

void MainWindow::show_device_read(const QByteArray &bytes, quint32 address,
                                  const QString &address_text, const QString &size_text)
{
    read_size_text = size_text;
    read_address_text = address_text;
    device_memory.load(bytes, address);
    fill_grid(device_grid);
}

void MainWindow::start_read(quint32 address, quint32 size)
{
    auto *read = new ReadMemoryOperation(address, size);
    connect(read, &Operation::finished, this, [this, read, address](const OperationResult &result) {
        // A lost connection ends the session, which puts the Device tab back by itself.
        if (result.outcome != OperationResult::Outcome::ConnectionLost)
            apply_read_reply(address, read->bytes(), read->failures());
    });
    run_operation(read);
}

void MainWindow::apply_read_reply(quint32 address, const QByteArray &bytes,
                                  const QStringList &failures)
{
    if (!bytes.isEmpty()) {
        append_log(QStringLiteral("%1 bytes read").arg(bytes.size()));
        device_memory.load(bytes, address);
        fill_grid(device_grid);
        ui->pushButtonRead->setEnabled(true);
    }
    // A refused read (e.g. a read-protected chip) ends the read here; without this the
    // progress window would wait for bytes that never come.
    if (!failures.isEmpty()) {
        // The server's words in red; the read's result line follows them.
        for (const QString &line : failures)
            on_session_log({LogEntry::Error, line.toHtmlEscaped()});
        popup->close();
        ui->pushButtonRead->setEnabled(true);
    }
}

void MainWindow::paint_device_cell(const PendingEdit &edit, CellMark mark)
{
    grid_model(device_grid)->set_mark(edit.offset, mark);
}

void MainWindow::on_pushButtonWrite_clicked(bool)
{
    const QMap<quint32, PendingEdit> &edits = device_memory.edits();
    if (edits.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("No data need to write"));
        return;
    }
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    ui->pushButtonWrite->setEnabled(false);
    QVector<WriteMemoryOperation::ByteWrite> writes;
    for (const PendingEdit &edit : std::as_const(edits)) {
        writes.append({edit.address, edit.value});
        paint_device_cell(edit, CellMark::Written);
    }
    // Refused bytes are marked as edited again once the write has ended.
    auto *write = new WriteMemoryOperation(writes);
    popup->show(QStringLiteral("Loading..."));
    popup->set_range(0, writes.size());
    connect(write, &Operation::progress, this,
            [this](const OperationProgress &progress) { popup->set_value(int(progress.done)); });
    connect(write, &Operation::finished, this,
            [this, write, writes](const OperationResult &result) {
                // After a lost connection nobody knows which bytes arrived: all stay unwritten.
                const QVector<quint32> &refused = write->failed_addresses();
                if (result.outcome != OperationResult::Outcome::ConnectionLost)
                    for (const WriteMemoryOperation::ByteWrite &byte : writes)
                        if (!refused.contains(byte.address))
                            device_memory.mark_written(byte.address, byte.value);
                const QMap<quint32, PendingEdit> &edits = device_memory.edits();
                for (const quint32 address : refused)
                    if (edits.contains(address))
                        paint_device_cell(edits.value(address), CellMark::Edited);
                const int total = writes.size();
                popup->set_value(total);
                popup->close_soon();
                ui->pushButtonWrite->setEnabled(true);
            });
    run_operation(write);
}

bool MainWindow::may_discard_device_edits(const QString &action)
{
    const int unwritten = device_memory.unwritten_edit_count();
    if (unwritten == 0)
        return true;
    const QString edits =
        unwritten == 1 ? QStringLiteral("1 edit") : QStringLiteral("%1 edits").arg(unwritten);
    return message_boxes::confirm_discard(
        this,
        QStringLiteral("%1 will drop %2 in the Device tab not written to the device. "
                       "Discard %3?")
            .arg(action, edits, unwritten == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void MainWindow::forget_erased_flash()
{
    const chip_regions::Region flash = chip_regions::region_at(0x08000000);
    const chip_regions::Region alias = chip_regions::region_at(0x00000000);
    if (!device_memory.covers(flash.base, flash.size) &&
        !device_memory.covers(alias.base, alias.size))
        return;
    device_memory.clear();
    detach_grid(device_grid);
    append_log(QStringLiteral("Device tab cleared: the flash it showed was erased, Read shows "
                              "it again"));
}

void MainWindow::update_compare_action()
{
    ui->actionCompare->setEnabled(is_connected() && !file_path.isEmpty());
}

void MainWindow::on_actionCompare_triggered()
{
    if (!is_connected() || file_path.isEmpty())
        return; // the action is off then; a queued trigger may still come
    const FlashImage image = file_image();
    if (!image.error.isEmpty() || image.is_empty()) {
        append_log(file_image_log());
        return;
    }
    if (!may_discard_device_edits(QStringLiteral("Compare with Device")))
        return;
    // The chip's checksums first: a device that matches is not read back at all.
    compare_clock.start();
    auto *checksums = new ChecksumCompareOperation(image);
    popup->show(QStringLiteral("Comparing..."));
    popup->set_range(0, 0);
    // Not the flash progress: its Verify phase would retitle this pop-up "Verifying...".
    connect(checksums, &Operation::reply_logged, this, &MainWindow::on_session_log);
    connect(checksums, &Operation::finished, this,
            [this, checksums, image, path = file_path](const OperationResult &result) {
                if (result.outcome == OperationResult::Outcome::Succeeded &&
                    checksums->all_match()) {
                    popup->close();
                    production_panel->write(
                        {QStringLiteral("compare"), path, {}}, record::Result::Succeeded, QString(),
                        compare_clock.elapsed(),
                        [this] { append_log(green(QStringLiteral("Device matches the image"))); });
                    return;
                }
                // A connection gone ends the comparison here: nothing can be read.
                if (result.outcome == OperationResult::Outcome::ConnectionLost) {
                    show_comparison(image, path, QByteArray(), result);
                    return;
                }
                compare_by_reading(image, path);
            });
    connection->run_unlogged(checksums);
}

void MainWindow::compare_by_reading(const FlashImage &image, const QString &path)
{
    if (!is_connected()) {
        popup->close();
        return;
    }
    QVector<ReadRangesOperation::Range> ranges;
    for (const ByteRange &range : image.ranges)
        ranges.append({quint32(range.address), quint32(range.size)});
    auto *read = new ReadRangesOperation(ranges);
    popup->show(QStringLiteral("Comparing..."));
    popup->set_range(0, image.bytes.size());
    connect(read, &Operation::progress, this,
            [this](const OperationProgress &progress) { popup->set_value(int(progress.done)); });
    // The image and path compared are kept: the file may be closed or replaced meanwhile.
    connect(read, &Operation::finished, this,
            [this, read, image, path](const OperationResult &result) {
                show_comparison(image, path, read->bytes(), result);
            });
    // Not run_operation: the comparison's own line tells how it ended.
    connect(read, &Operation::reply_logged, this, &MainWindow::on_session_log);
    connection->run_unlogged(read);
}

void MainWindow::show_comparison(const FlashImage &image, const QString &path,
                                 const QByteArray &device, const OperationResult &result)
{
    popup->close();
    // Read protection, a refused or short read and a lost probe all end here with the reason.
    const ProductionPanel::Run run{QStringLiteral("compare"), path, {}};
    if (result.outcome != OperationResult::Outcome::Succeeded) {
        const bool lost = result.outcome == OperationResult::Outcome::ConnectionLost;
        // What the user's own Disconnect cut off did not fail.
        const bool failed = !lost || !connection->session().is_disconnecting();
        production_panel->write(
            run, lost ? record::Result::ConnectionLost : record::Result::Failed, result.message,
            compare_clock.elapsed(), [this, failed, message = result.message] {
                if (failed)
                    append_log(red(QStringLiteral("Compare with Device failed: ") +
                                   message.toHtmlEscaped()));
            });
        return;
    }
    device_memory.load_ranges(device, image.ranges);
    attach_grid(device_grid);
    grid_model(device_grid)->view(&device_memory);
    ui->tabWidget->setCurrentIndex(device_grid);

    const ImageComparison comparison = compare_image(image, device);
    grid_model(device_grid)->mark_addresses(comparison.differing_addresses, CellMark::Differs);
    if (flash_image_view && path == file_path)
        grid_model(file_grid)->mark_addresses(comparison.differing_addresses, CellMark::Differs);
    const QString summary =
        comparison.matches() ? green(comparison.summary()) : red(comparison.summary());
    production_panel->write(
        run, comparison.matches() ? record::Result::Succeeded : record::Result::Failed,
        comparison.matches() ? QString() : comparison.summary(), compare_clock.elapsed(),
        [this, summary] { append_log(summary); });
}
