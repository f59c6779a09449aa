/*
 * Runs the Device tab: reads chip memory into a document, lets its cells be edited and writes the
 * edited bytes back. A read passes from read() through start_read() to the operation's finished
 * signal and apply_read_reply(), which loads the document and puts it in view. Typed cells become
 * pending edits of that document, and write() sends them. Reads and comparisons share the one
 * document, so each replaces what the other showed. Editing works from show_document() until
 * stop_editing().
 */
#include "app/memory/device_page.h"

#include "app/connection/target_connection.h"
#include "app/flash_actions.h"
#include "app/memory/file_dialogs.h"
#include "app/memory/hex_grid_view.h"
#include "app/memory/qcenteritemmodel.h"
#include "app/message_boxes.h"
#include "app/progress_popup.h"
#include "core/memory_operations.h"
#include "memory/chip_regions.h"
#include "memory/device_memory_rules.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <utility>

namespace {
const QString title = QStringLiteral("Device");
} // namespace

DevicePage::DevicePage(const Widgets &widgets, TargetConnection &connection,
                       FlashActions &flash_actions, ProgressPopup &popup, QWidget *window)
    : QObject(window), widgets(widgets), connection(connection), flash_actions(flash_actions),
      popup(popup), window(window), model(hex_grid_view::set_up(widgets.grid, this))
{
    setObjectName(QStringLiteral("device_page"));
    connect(&device_memory, &ByteDocument::modified_changed, this, &DevicePage::show_modified);
    connect(&connection, &TargetConnection::state_changed, this, &DevicePage::follow_session);
}

DevicePage::~DevicePage()
{
    // The model outlives the document it views, which is a member.
    model->clear();
}

void DevicePage::follow_session(Session::State state)
{
    if (state == Session::State::Starting)
        return;
    // A read that lost its connection skips its reply handling, so without this its button would
    // stay disabled.
    widgets.read->setEnabled(true);
    widgets.write->setEnabled(true);
    if (state == Session::State::Idle)
        stop_editing();
}

void DevicePage::stop_editing()
{
    // Cuts only the link that stores typed cells: the document stays in view, and show_document()
    // makes the link again.
    disconnect(model, &QCenterItemModel::cell_typed, this, &DevicePage::apply_cell_edit);
}

void DevicePage::show_document()
{
    // This runs after each read and comparison; without the unique flag the links would pile up
    // and one typed cell would be stored several times.
    connect(model, &QCenterItemModel::cell_typed, this, &DevicePage::apply_cell_edit,
            Qt::UniqueConnection);
    model->view(&device_memory);
}

void DevicePage::apply_cell_edit(const QModelIndex &index)
{
    // The document's modified flag puts the mark on the tab.
    hex_grid_view::store_typed_byte(model, device_memory, index, window);
}

void DevicePage::show_modified(bool modified)
{
    // Built from the bare title each time, so repeated calls cannot add a second star.
    widgets.tabs->setTabText(widgets.tab, modified ? title + QStringLiteral(" *") : title);
}

void DevicePage::read()
{
    const QString address_text = widgets.address->text().trimmed().toLower();
    quint32 address = 0;
    if (!device_memory::parse_read_field(address_text, &address)) {
        message_boxes::warning(window, QStringLiteral("Invalid Address"));
        return;
    }
    const QString size_text = widgets.size->text().trimmed();
    quint32 size = 0;
    if (!device_memory::parse_read_field(size_text, &size)) {
        message_boxes::warning(window, QStringLiteral("Invalid Size"));
        return;
    }
    if (size == 0) {
        message_boxes::warning(window, QStringLiteral("Size must be greater than 0"));
        return;
    }
    if (!connection.is_connected()) {
        message_boxes::warning(window, QStringLiteral("Please connect to device"));
        return;
    }
    // Asked last, once the fields and the connection have passed, so the user is not made to give
    // up edits for a read that cannot start.
    if (!may_discard_edits(QStringLiteral("Read")))
        return;
    // Both texts are kept for the name save_as() proposes: address "0x8000000" and size "0x400"
    // give "0x8000000_0x400". They are stored only here, so a rejected entry does not change the
    // name for the bytes still shown.
    read_size_text = size_text;
    read_address_text = address_text;
    // The grid shows the old bytes until the new ones come; its edits are gone already.
    device_memory.drop_edits();
    start_read(address, size);
    widgets.read->setEnabled(false);
    popup.show(QStringLiteral("Loading..."));
}

void DevicePage::start_read(quint32 address, quint32 size)
{
    auto *read = new ReadMemoryOperation(address, size);
    connect(read, &Operation::finished, this, [this, read, address](const OperationResult &result) {
        // A lost connection ends the session, which puts the Device tab back by itself.
        if (result.outcome != OperationResult::Outcome::ConnectionLost)
            apply_read_reply(address, read->bytes(), read->failures());
    });
    // Run only after the slot is connected, so the result cannot be missed.
    flash_actions.run(read);
}

// A reply may hold both bytes and failures. The bytes that came are then shown first, and the
// failures are logged after them and close the pop-up at once.
void DevicePage::apply_read_reply(quint32 address, const QByteArray &bytes,
                                  const QStringList &failures)
{
    if (!bytes.isEmpty()) {
        emit logged({LogEntry::Plain, QStringLiteral("%1 bytes read").arg(bytes.size())});
        device_memory.load(bytes, address);
        // The model computes every cell when the view asks for it, so a fill costs the same
        // for any size; the progress window is still shown and closed as before.
        popup.set_range(0, bytes.size());
        show_document();
        popup.set_value(bytes.size());
        popup.close_soon();
        widgets.read->setEnabled(true);
    }
    // A refused read (e.g. a read-protected chip) ends the read here; without this the
    // progress window would wait for bytes that never come.
    if (!failures.isEmpty()) {
        // The server's words in red; the read's result line follows them.
        for (const QString &line : failures)
            emit logged({LogEntry::Error, line.toHtmlEscaped()});
        popup.close();
        widgets.read->setEnabled(true);
    }
}

void DevicePage::paint_cell(const PendingEdit &edit, CellMark mark)
{
    // Marks go by the offset within the document, whereas the write operation reports bytes by
    // their chip address.
    model->set_mark(edit.offset, mark);
}

void DevicePage::write()
{
    const QMap<quint32, PendingEdit> &edits = device_memory.edits();
    if (edits.isEmpty()) {
        message_boxes::warning(window, QStringLiteral("No data need to write"));
        return;
    }
    if (!connection.is_connected()) {
        message_boxes::warning(window, QStringLiteral("Please connect to device"));
        return;
    }
    // Stays disabled until the write has finished or the session changes state, so a second click
    // cannot send the same edits again.
    widgets.write->setEnabled(false);
    QVector<WriteMemoryOperation::ByteWrite> writes;
    for (const PendingEdit &edit : std::as_const(edits)) {
        writes.append({edit.address, edit.value});
        // The cell is painted as written before the chip has answered; the document still holds
        // the edit as pending until mark_written() is called for it.
        paint_cell(edit, CellMark::Written);
    }
    // Refused bytes are marked as edited again once the write has ended.
    auto *write = new WriteMemoryOperation(writes);
    popup.show(QStringLiteral("Loading..."));
    popup.set_range(0, writes.size());
    connect(write, &Operation::progress, this,
            [this](const OperationProgress &progress) { popup.set_value(int(progress.done)); });
    // The list is captured by value because this slot runs after write() has returned and its
    // local copy is gone.
    connect(write, &Operation::finished, this,
            [this, write, writes](const OperationResult &result) {
                // After a lost connection nobody knows which bytes arrived: all stay unwritten.
                const QVector<quint32> &refused = write->failed_addresses();
                if (result.outcome != OperationResult::Outcome::ConnectionLost)
                    for (const WriteMemoryOperation::ByteWrite &byte : writes)
                        if (!refused.contains(byte.address))
                            device_memory.mark_written(byte.address, byte.value);
                // Looked up again because the loop above has just changed the document. If three
                // bytes were sent and one was refused, two are marked written and the third gets
                // its edited mark back.
                const QMap<quint32, PendingEdit> &edits = device_memory.edits();
                for (const quint32 address : refused)
                    if (edits.contains(address))
                        paint_cell(edits.value(address), CellMark::Edited);
                // Filled to the end even when bytes were refused, since the bar counts the work
                // done and not its success.
                popup.set_value(writes.size());
                popup.close_soon();
                widgets.write->setEnabled(true);
            });
    // Both slots are connected by now, so no early progress or result is lost.
    flash_actions.run(write);
}

// True means the caller may go on, either because nothing is unwritten or because the user agreed.
// With three edits and the action "Exit" the question reads "Exit will drop 3 edits in the Device
// tab not written to the device. Discard them?"
bool DevicePage::may_discard_edits(const QString &action)
{
    const int unwritten = device_memory.unwritten_edit_count();
    if (unwritten == 0)
        return true;
    const QString edits =
        unwritten == 1 ? QStringLiteral("1 edit") : QStringLiteral("%1 edits").arg(unwritten);
    return message_boxes::confirm_discard(
        window,
        QStringLiteral("%1 will drop %2 in the Device tab not written to the device. "
                       "Discard %3?")
            .arg(action, edits, unwritten == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void DevicePage::forget_erased_flash()
{
    const chip_regions::Region flash = chip_regions::region_at(0x08000000);
    const chip_regions::Region alias = chip_regions::region_at(0x00000000);
    // Bytes read through the alias are checked as well as those read at the flash's own address;
    // when the document covers neither region, it is kept.
    if (!device_memory.covers(flash.base, flash.size) &&
        !device_memory.covers(alias.base, alias.size))
        return;
    device_memory.clear();
    // With the bytes gone there is nothing to edit; the next show_document() turns editing on
    // again.
    stop_editing();
    emit logged({LogEntry::Plain, QStringLiteral("Device tab cleared: the flash it showed was "
                                                 "erased, Read shows it again")});
}

void DevicePage::show_compared(const QByteArray &device, const QVector<ByteRange> &ranges,
                               const QVector<quint64> &differing)
{
    device_memory.load_ranges(device, ranges);
    show_document();
    widgets.tabs->setCurrentIndex(widgets.tab);
    // The marks go on last, when the new bytes are loaded and in view, because they refer to the
    // addresses of this document.
    model->mark_addresses(differing, CellMark::Differs);
}

// Returns the path written, or an empty string when there is nothing to save, the dialog gave no
// path or the file could not be saved.
QString DevicePage::save_as(const QString &folder)
{
    if (device_memory.bytes().isEmpty()) {
        message_boxes::warning(window, QStringLiteral("No data for save"));
        return QString();
    }
    const QString path = file_dialogs::save_binary(
        window, QStringLiteral("Save device memory data as..."),
        hex_grid_view::proposed_name(folder,
                                     read_address_text + QStringLiteral("_") + read_size_text));
    // The order matters: an empty path ends the test before save_file() is called.
    if (path.isEmpty() || !hex_grid_view::save_file(window, path, device_memory.bytes()))
        return QString();
    device_memory.set_modified(false);
    // Takes the star off the tab directly, whether or not the document reports a change of its
    // flag.
    show_modified(false);
    return path;
}
