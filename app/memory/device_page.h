#pragma once

#include "core/session.h"
#include "memory/byte_document.h"
#include "server/log_entry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;
QT_END_NAMESPACE

class FlashActions;
class ProgressPopup;
class QCenterItemModel;
class TargetConnection;
enum class CellMark;
struct ByteRange;
struct PendingEdit;

// The Device tab: the target's bytes as Read or Compare with Device showed them, the edits
// typed into the Device grid and Write, which sends them. Edits not yet written are not
// dropped without asking, and flash that Erase Chip emptied is not shown as if still there.
class DevicePage : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QTableView *grid;
        QTabWidget *tabs; // the page is the tab at `tab`
        int tab;
        QLineEdit *address; // the block Read reads
        QLineEdit *size;
        QPushButton *read;
        QPushButton *write;
    };

    // Reads and writes go through `flash_actions` on `connection`'s session, which the page
    // follows; `window` carries the boxes.
    DevicePage(const Widgets &widgets, TargetConnection &connection, FlashActions &flash_actions,
               ProgressPopup &popup, QWidget *window);
    ~DevicePage() override;

    // The bytes the grid shows with the edits typed into it.
    const ByteDocument &document() const { return device_memory; }

    // Read: the block the address and size fields name, once they and the connection allow.
    void read();
    // Write: sends the edits typed into the grid; bytes the target refused show as edited.
    void write();
    // Asks before `action` drops edits not yet written to the target; true when there are
    // none or the user lets them go.
    bool may_discard_edits(const QString &action);
    // After Erase Chip: a grid that shows flash bytes shows nothing rather than contents the
    // chip no longer holds.
    void forget_erased_flash();
    // Typing into the grid reaches no edit any more: what it shows is no longer on a connected
    // target. The next Read or Compare shows bytes to edit again.
    void stop_editing();
    // Compare with Device read `device` at the image's `ranges`: shown with the bytes at
    // `differing` marked.
    void show_compared(const QByteArray &device, const QVector<ByteRange> &ranges,
                       const QVector<quint64> &differing);
    // Save As of the Device tab, proposed in `folder` under the read's address and size: the
    // path written, empty when nothing was.
    QString save_as(const QString &folder);

signals:
    void logged(const LogEntry &entry);

private:
    void follow_session(Session::State state);
    void start_read(quint32 address, quint32 size);
    void apply_read_reply(quint32 address, const QByteArray &bytes, const QStringList &failures);
    void show_document();
    void apply_cell_edit(const QModelIndex &index);
    void paint_cell(const PendingEdit &edit, CellMark mark);
    void show_modified(bool modified);

    Widgets widgets;
    TargetConnection &connection;
    FlashActions &flash_actions;
    ProgressPopup &popup;
    QWidget *window;
    QCenterItemModel *model;
    // One block after Read, the image's ranges after Compare.
    ByteDocument device_memory;
    // The Read fields as typed, which name the file Save As proposes.
    QString read_address_text;
    QString read_size_text;
};
