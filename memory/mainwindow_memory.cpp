// Hex grids, image files and the Device tab's memory read and write.
#include "app/mainwindow.h"

#include "app/message_boxes.h"
#include "memory/device_memory_rules.h"
#include "memory/file_checksum.h"
#include "memory/file_dialogs.h"
#include "memory/hex_grid_rows.h"
#include "memory/hex_grid_rules.h"
#include "memory/qcenteritemmodel.h"
#include "platform/sleep.h"
#include "session/ctelnet.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QStandardItem>
#include <QTableView>

namespace {

// Both numbers double as tab indexes and as indexes into grid_fill_generation, so they must agree
// with the order of the tabs in the form.
constexpr int device_grid = MainWindow::device_grid;
constexpr int file_grid = MainWindow::file_grid;
// fill_grid tests offset % step while the offset grows by one row at a time. Keep the step a
// multiple of the row size, otherwise only common multiples of the two would report progress.
constexpr int progress_step_bytes = 320;

const QColor edited_colour(207, 255, 212);
const QColor written_colour(255, 255, 255);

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

// Other slots can run inside this call, among them a new read, a second fill or closing the file.
// Callers must check again afterwards whatever state they depend on.
void let_pending_events_run()
{
    QCoreApplication::processEvents();
}

} // namespace

QTableView *MainWindow::grid_view(int grid) const
{
    return grid == device_grid ? ui->tableViewDevice : ui->tableViewFile;
}

// The cast holds because setup_grid installs a QCenterItemModel, which is a QStandardItemModel.
// The view therefore has to go through setup_grid before its model is used.
QStandardItemModel *MainWindow::grid_model(int grid) const
{
    return static_cast<QStandardItemModel *>(grid_view(grid)->model());
}

// fill_grid calls this on every fill. The unique connection makes repeated calls harmless; without
// it one edit would run its handler once per fill so far.
void MainWindow::attach_grid(int grid)
{
    if (grid == device_grid)
        connect(grid_model(grid), &QStandardItemModel::itemChanged, this,
                &MainWindow::on_itemDeviceChanged, Qt::UniqueConnection);
    else
        connect(grid_model(grid), &QStandardItemModel::itemChanged, this,
                &MainWindow::on_itemFileChanged, Qt::UniqueConnection);
}

void MainWindow::detach_grid(int grid)
{
    if (grid == device_grid)
        disconnect(grid_model(grid), &QStandardItemModel::itemChanged, this,
                   &MainWindow::on_itemDeviceChanged);
    else
        disconnect(grid_model(grid), &QStandardItemModel::itemChanged, this,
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
    model->setColumnCount(hex_grid::column_count);
    model->setHeaderData(hex_grid::address_column, Qt::Horizontal, QStringLiteral("Address"),
                         Qt::EditRole);
    // Column 1 is headed 0 and column 11 is headed A, so the heading is the byte's position within
    // its row.
    for (int column = 1; column <= hex_grid::bytes_per_row; ++column)
        model->setHeaderData(column, Qt::Horizontal, QString::number(column - 1, 16).toUpper(),
                             Qt::EditRole);
    model->setHeaderData(hex_grid::ascii_column, Qt::Horizontal, QStringLiteral("ASCII"),
                         Qt::EditRole);
    view->setModel(model);

    // Widths come after setModel because the header has no sections to size until the view has a
    // model with columns.
    view->setColumnWidth(hex_grid::address_column, 90);
    for (int column = 1; column <= hex_grid::bytes_per_row; ++column)
        view->setColumnWidth(column, 40);
    view->setColumnWidth(hex_grid::ascii_column, 200);
}

// A fill can be overtaken while events run. A newer fill of the same grid, or closing the file,
// raises the generation number; the older fill notices at its next check and returns without
// touching the progress window again. If fill 1 lets events run and fill 2 starts inside them,
// fill 2 completes first and fill 1 then finds 2 instead of its own 1 and stops.
void MainWindow::fill_grid(int grid, quint32 base_address)
{
    // Rows are built whole and handed to the model one at a time: a cell-by-cell fill makes
    // the model and the view react to every cell, which costs minutes for a megabyte.
    const int generation = ++grid_fill_generation[grid];
    // A copy, cheap through Qt's implicit sharing. A read or a close handled in mid-fill clears
    // the member array, and the offsets below must stay valid all the same.
    const QByteArray bytes = grid == device_grid ? device_bytes : file_bytes;
    const int n = bytes.size();
    QStandardItemModel *model = grid_model(grid);
    QTableView *view = grid_view(grid);

    attach_grid(grid);
    model->removeRows(0, model->rowCount());
    set_progress_range(0, n);
    let_pending_events_run();
    if (generation != grid_fill_generation[grid])
        return;

    // Painting the view at every progress step would cost more than the fill itself.
    const bool view_updates = view->updatesEnabled();
    view->setUpdatesEnabled(false);
    const int rows = hex_grid::row_count(n);
    for (int row = 0; row < rows; ++row) {
        const int offset = row * hex_grid::bytes_per_row;
        if (offset % progress_step_bytes == 0) {
            set_progress_value(offset);
            let_pending_events_run();
            if (generation != grid_fill_generation[grid])
                break;
        }
        model->appendRow(make_grid_row(bytes, offset, base_address));
    }
    // Puts back the state found at the start instead of forcing updates on: open_image_file keeps
    // the file view's updates off around the whole load, and a nested fill must leave them off for
    // the outer one. It also runs after the break, so an overtaken fill does not leave the view
    // frozen.
    view->setUpdatesEnabled(view_updates);
    if (generation != grid_fill_generation[grid])
        return;

    // The loop reports only multiples of the step, so for 700 bytes it gets no further than 640.
    // Setting the full value, running events and pausing lets the finished bar be painted before
    // the window closes.
    set_progress_value(n);
    let_pending_events_run();
    platform::sleep_ms(50);
    close_progress();
}

// Serves both grids, and runs for changes made by the program as well as by the user, since
// itemChanged does not tell them apart. Only Apply alters the byte array; the two rejecting cases
// rewrite just the cell's text.
void MainWindow::apply_cell_edit(int grid, QStandardItem *item)
{
    // A reference, unlike the copy in fill_grid, because the new byte has to reach the member
    // array that saving reads.
    QByteArray &bytes = grid == device_grid ? device_bytes : file_bytes;
    const int row = item->row();
    const int column = item->column();
    const hex_grid::CellEdit edit = hex_grid::decide_cell_edit(bytes, row, column, item->text());
    using Action = hex_grid::CellEdit::Action;
    switch (edit.action) {
    case Action::Ignore:
    case Action::Unchanged:
        return;
    case Action::OutOfRange:
        message_boxes::warning(this, QStringLiteral("Out of range"));
        item->setText(QString());
        return;
    case Action::NotANumber:
        message_boxes::warning(this, QStringLiteral("Please input a number"));
        // Puts the text of the byte still in the array back, so that grid and array agree again;
        // the out-of-range case blanks the cell instead.
        item->setText(hex_grid::byte_text(edit.old_value));
        return;
    case Action::Apply:
        break;
    }

    // Each of these changes raises itemChanged again; the nested calls find either a column
    // they ignore or the value already applied, so a single edit's end state results.
    item->setText(hex_grid::byte_text(edit.value));
    item->setBackground(QBrush(edited_colour));
    if (grid == device_grid) {
        const quint32 address = device_base_address + static_cast<quint32>(edit.offset);
        // Keyed by address, so editing a byte twice keeps only the last value, and the write loop
        // goes through the edits in ascending address order.
        pending_edits.insert(address, PendingEdit{row, column, address, edit.value});
    }
    // Has to come before the ASCII text is rebuilt below, which is computed from this array and
    // not from the cells.
    bytes[edit.offset] = static_cast<char>(edit.value);
    // The star marks changes not yet saved. A successful save, a file load, a file close or a read
    // reply with data sets the plain title again.
    ui->tabWidget->setTabText(grid, tab_title(grid) + QStringLiteral(" *"));
    if (QStandardItem *ascii = grid_model(grid)->item(row, hex_grid::ascii_column))
        ascii->setText(hex_grid::ascii_text(bytes, row * hex_grid::bytes_per_row));
}

void MainWindow::on_itemDeviceChanged(QStandardItem *item)
{
    apply_cell_edit(device_grid, item);
}

void MainWindow::on_itemFileChanged(QStandardItem *item)
{
    apply_cell_edit(file_grid, item);
}

void MainWindow::on_actionFileOpen_triggered()
{
    const QString path = file_dialogs::open_image(this);
    if (path.isEmpty())
        return;
    open_image_file(path);
}

void MainWindow::open_image_file(const QString &path)
{
    // Set before loading because load_file reports failure by clearing it; the test at the end of
    // this method relies on that.
    file_path = path;
    status_label->setText(path);
    append_log(QStringLiteral("open file: ") + path);

    qint64 size = 0;
    const quint16 checksum = file_checksum(path, size);
    // The checksum is printed without padding, so 0x00FF appears as 0xff.
    append_log(QStringLiteral("file size:<font color='blue'>%1</font> bytes, "
                              "checksum:<font color='blue'>0x%2</font> ")
                   .arg(size)
                   .arg(checksum, 0, 16));

    ui->tabWidget->setCurrentIndex(file_grid);
    ui->tableViewFile->setUpdatesEnabled(false);
    load_file(file_path);
    ui->tableViewFile->setUpdatesEnabled(true);
    ui->tabWidget->setTabText(file_grid, tab_title(file_grid));
    // Empty here when the file could not be opened, or when it was closed while the fill let
    // events run. Neither belongs in the recent list.
    if (!file_path.isEmpty())
        remember_recent_file(file_path);
}

void MainWindow::load_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        file_path.clear();
        return;
    }
    file_bytes = file.readAll();
    file.close();
    // Comes before fill_grid, which sets the range and value of the progress window and closes it
    // at the end.
    show_progress(QStringLiteral("Loading..."));
    // With base address 0 the address column counts from the start of the file.
    fill_grid(file_grid, 0);
}

void MainWindow::on_actionFileClose_triggered()
{
    if (file_path.isEmpty())
        return;
    append_log(QStringLiteral("Close file: ") + file_path);
    file_path.clear();
    status_label->setText(QStringLiteral("KelvoryTech 32bit Tool."));
    detach_grid(file_grid);
    // Stops a fill that is still running further up the call stack. Without this it would go on
    // appending rows to the grid emptied here.
    ++grid_fill_generation[file_grid];
    grid_model(file_grid)->removeRows(0, grid_model(file_grid)->rowCount());
    file_bytes.clear();
    ui->tabWidget->setTabText(file_grid, tab_title(file_grid));
}

bool MainWindow::save_bytes(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it only when every byte is on disk, so a
    // failed save never leaves a truncated file in place of a good one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as a failure too, and cancelWriting makes sure the partial data never
    // replaces the target. commit below returns false if the final step of putting the file in
    // place fails.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void MainWindow::on_actionFileSaveAs_triggered()
{
    // Any current tab other than the file tab saves the device data.
    const int tab = ui->tabWidget->currentIndex() == file_grid ? file_grid : device_grid;
    // Copied before the dialog opens, so whatever happens to the member arrays in the meantime
    // does not change what is saved.
    const QByteArray bytes = tab == device_grid ? device_bytes : file_bytes;
    if (bytes.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("No data for save"));
        return;
    }
    // The name suggested for device data is built from the last read's fields as typed: 0x08000000
    // and 0x100 give 0x08000000_0x100.
    const QString path =
        tab == device_grid
            ? file_dialogs::save_binary(this, QStringLiteral("Save device memory data as..."),
                                        read_address_text + QStringLiteral("_") + read_size_text)
            : file_dialogs::save_binary(this, QStringLiteral("Save file data as..."), QString());
    if (path.isEmpty())
        return;
    if (!save_bytes(path, bytes)) {
        message_boxes::warning(this, QStringLiteral("Can not open file ") + path);
        return;
    }
    ui->tabWidget->setTabText(tab, tab_title(tab));
}

// Starts a read and returns; the data comes later through handle_read_reply. Every check comes
// before the first change of state, so a rejected click leaves the earlier data and its pending
// edits intact.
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
    if (!connected || !telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    read_size_text = size_text;
    read_address_text = address_text;
    // Kept for the reply, which needs it to label the rows, and for apply_cell_edit, which adds
    // the byte offset to it.
    device_base_address = address;
    device_bytes.clear();
    // Edits belong to the data they were typed into, so they go together with the old bytes.
    pending_edits.clear();
    telnet->send_command(device_memory::read_command(address, size));
    ui->pushButtonRead->setEnabled(false);
    show_progress(QStringLiteral("Loading..."));
}

// Bytes are appended to those already received since the click, and the grid is refilled from the
// whole array each time. A text can carry both bytes and failures, and then both parts below run.
void MainWindow::handle_read_reply(const QString &text)
{
    const device_memory::ReadReply reply = device_memory::parse_read_reply(text);
    device_bytes.append(reply.bytes);
    if (!device_bytes.isEmpty()) {
        append_log(QStringLiteral("%1 bytes read").arg(device_bytes.size()));
        fill_grid(device_grid, device_base_address);
        ui->tabWidget->setTabText(device_grid, tab_title(device_grid));
        ui->pushButtonRead->setEnabled(true);
    }
    // A refused read (e.g. a read-protected chip) ends the read here; without this the
    // progress window would wait for bytes that never come.
    if (!reply.failures.isEmpty()) {
        for (const QString &line : reply.failures)
            append_log(red(line));
        close_progress();
        ui->pushButtonRead->setEnabled(true);
    }
}

void MainWindow::paint_device_cell(const PendingEdit &edit, const QColor &colour)
{
    // The grid may have been refilled with fewer rows since the edit was made, in which case there
    // is no item at this place and nothing to paint.
    if (QStandardItem *item = grid_model(device_grid)->item(edit.row, edit.column))
        item->setBackground(QBrush(colour));
}

// Sends one command per edited byte and paints each cell as written as soon as its command is out.
// The entries stay in pending_edits, where handle_write_reply looks up the addresses that failed.
void MainWindow::on_pushButtonWrite_clicked(bool)
{
    if (pending_edits.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("No data need to write"));
        return;
    }
    if (!connected || !telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    ui->pushButtonWrite->setEnabled(false);
    // A copy: a read started while events run empties the table under the loop.
    const QMap<quint32, PendingEdit> edits = pending_edits;
    show_progress(QStringLiteral("Loading..."));
    set_progress_range(0, edits.size());
    int sent = 0;
    for (const PendingEdit &edit : edits) {
        // Checked on every pass because the events run below can bring a disconnect.
        if (!connected || !telnet)
            break;
        telnet->send_command(device_memory::write_command(edit.address, edit.value));
        paint_device_cell(edit, written_colour);
        set_progress_value(++sent);
        let_pending_events_run();
        // Spaces the commands out, so 100 edits take at least one second.
        platform::sleep_ms(10);
    }
    set_progress_value(edits.size());
    let_pending_events_run();
    platform::sleep_ms(50);
    close_progress();
    // A successful byte write gets no reply at all, so the end of the loop re-enables Write.
    ui->pushButtonWrite->setEnabled(true);
}

void MainWindow::handle_write_reply(const QString &text)
{
    for (const QString &line : device_memory::reply_lines(text)) {
        if (line.contains(QLatin1String("SWD DPIDR")))
            continue;
        // Tested before the mwb case, so a line that contains both words is logged in red.
        if (line.contains(QLatin1String("Failed")))
            append_log(red(line));
        else if (line.contains(QLatin1String("mwb")))
            append_log(green(line));
        quint32 address = 0;
        // value() on an unknown address would return a default PendingEdit and paint an unrelated
        // cell, so membership is checked first; a newer read may have emptied the table.
        if (device_memory::failed_write_address(line, &address) && pending_edits.contains(address))
            paint_device_cell(pending_edits.value(address), edited_colour);
    }
    ui->pushButtonWrite->setEnabled(true);
}
