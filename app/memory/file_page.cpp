#include "app/memory/file_page.h"

#include "app/log_format.h"
#include "app/memory/file_dialogs.h"
#include "app/memory/hex_grid_view.h"
#include "app/memory/qcenteritemmodel.h"
#include "app/message_boxes.h"
#include "app/progress_popup.h"
#include "memory/file_checksum.h"
#include "memory/image_file_reader.h"
#include "settings/view_settings.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>

namespace {
const QString title = QStringLiteral("File");
} // namespace

FilePage::FilePage(const Widgets &widgets, ProgressPopup &popup, QWidget *window)
    : QObject(window), widgets(widgets), popup(popup), window(window),
      model(hex_grid_view::set_up(widgets.grid, this)), idle_caption(widgets.caption->text())
{
    setObjectName(QStringLiteral("file_page"));
    flash_image_view = read_flash_image_view();
    widgets.flash_image->setChecked(flash_image_view);
}

FilePage::~FilePage()
{
    // The model outlives the documents it views, which are members.
    model->clear();
}

ByteDocument &FilePage::shown_document()
{
    return flash_image_view ? image_bytes : file_bytes;
}

FlashImage FilePage::image()
{
    if (!image_read) {
        image_reading = read_flash_image(file_bytes.bytes(), image_load_offset(file_path));
        image_bytes.load_ranges(image_reading.bytes, image_reading.ranges);
        image_reading.bytes.clear();
        image_read = true;
    }
    FlashImage image = image_reading;
    image.bytes = image_bytes.bytes(); // with the edits made in the Flash Image view
    return image;
}

void FilePage::forget_image()
{
    image_reading = FlashImage();
    image_read = false;
    image_bytes.clear();
}

LogEntry FilePage::image_log()
{
    const FlashImage read = image();
    if (!read.error.isEmpty())
        return {LogEntry::Error, QStringLiteral("not an image: ") + read.error.toHtmlEscaped()};
    return {LogEntry::Plain, image_summary(read)};
}

void FilePage::fill_grid()
{
    // The model computes every cell when the view asks for it, so a fill costs the same for
    // any size; the progress window is still shown and closed as before.
    if (flash_image_view)
        image();
    ByteDocument &document = shown_document();
    connect(model, &QCenterItemModel::cell_typed, this, &FilePage::apply_cell_edit,
            Qt::UniqueConnection);
    popup.set_range(0, document.bytes().size());
    model->view(&document);
    popup.set_value(document.bytes().size());
    popup.close_soon();
}

void FilePage::apply_cell_edit(const QModelIndex &index)
{
    if (hex_grid_view::store_typed_byte(model, shown_document(), index, window))
        show_modified(true);
}

void FilePage::show_modified(bool modified)
{
    widgets.tabs->setTabText(widgets.tab, modified ? title + QStringLiteral(" *") : title);
}

void FilePage::show_flash_image(bool shown)
{
    flash_image_view = shown;
    write_flash_image_view(shown);
    // Only a grid that shows a file changes; each view keeps its own edits.
    if (!is_open())
        return;
    popup.show(QStringLiteral("Loading..."));
    fill_grid();
    if (flash_image_view)
        emit logged(image_log());
}

bool FilePage::open(const QString &path)
{
    widgets.grid->setUpdatesEnabled(false);
    const bool loaded = load(path);
    widgets.grid->setUpdatesEnabled(true);
    if (loaded)
        show_modified(false);
    return loaded;
}

bool FilePage::load(const QString &path)
{
    // Read first: a file that is refused or unreadable leaves the open image, its grid and
    // the status line as they were.
    const image_file::Reading read = image_file::read_image(path);
    if (read.outcome != image_file::Reading::Outcome::Read) {
        message_boxes::warning(window, image_file::refusal_text(path, read).toHtmlEscaped());
        return false;
    }
    file_path = path;
    widgets.caption->setText(path);
    emit logged({LogEntry::Plain, QStringLiteral("open file: ") + path});
    QString size_line = QStringLiteral("file size:<font color='blue'>%1</font> bytes, "
                                       "checksum:<font color='blue'>0x%2</font> ")
                            .arg(read.size)
                            .arg(crc16_xmodem(read.bytes.constData(), read.bytes.size()), 0, 16);
    widgets.tabs->setCurrentIndex(widgets.tab);
    file_bytes.load(read.bytes, 0);
    forget_image();
    popup.show(QStringLiteral("Loading..."));
    fill_grid();
    // The image is known only once the file is read; its figures join the file's.
    if (flash_image_view)
        size_line += format_log_message(image_log());
    emit logged({LogEntry::Plain, size_line});
    return true;
}

void FilePage::close()
{
    if (!is_open())
        return;
    emit logged({LogEntry::Plain, QStringLiteral("Close file: ") + file_path});
    file_path.clear();
    widgets.caption->setText(idle_caption);
    disconnect(model, &QCenterItemModel::cell_typed, this, &FilePage::apply_cell_edit);
    file_bytes.clear();
    forget_image();
    model->view(&file_bytes);
    show_modified(false);
}

QString FilePage::save_as(const QString &folder)
{
    const FlashImage saved_image = flash_image_view ? image() : FlashImage();
    if (shown_document().bytes().isEmpty()) {
        message_boxes::warning(window, QStringLiteral("No data for save"));
        return QString();
    }
    const QString proposed = hex_grid_view::proposed_name(folder, QString());
    const QString caption = QStringLiteral("Save file data as...");
    const QString path = flash_image_view ? file_dialogs::save_image(window, caption, proposed)
                                          : file_dialogs::save_binary(window, caption, proposed);
    if (path.isEmpty())
        return QString();
    QByteArray bytes = shown_document().bytes();
    if (flash_image_view) {
        // The image keeps its addresses in a text file; a binary runs from its lowest
        // address, the gaps erased flash (0xFF).
        const file_dialogs::ImageFormat format = file_dialogs::image_format_of(path);
        if (format != file_dialogs::ImageFormat::Binary) {
            bytes = image_text_file(saved_image, format == file_dialogs::ImageFormat::IntelHex
                                                     ? ImageTextFormat::IntelHex
                                                     : ImageTextFormat::SRecord);
        } else if (saved_image.span() > max_flat_image_size) {
            message_boxes::warning(window, QStringLiteral("The image spans more than 256 MiB, "
                                                          "too much for one binary file"));
            return QString();
        } else {
            bytes = flat_image(saved_image);
        }
    }
    if (!hex_grid_view::save_file(window, path, bytes))
        return QString();
    shown_document().set_modified(false);
    show_modified(false);
    return path;
}

void FilePage::mark_differences(const QString &image_path, const QVector<quint64> &addresses)
{
    if (flash_image_view && image_path == file_path)
        model->mark_addresses(addresses, CellMark::Differs);
}
