#pragma once

#include "server/log_entry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QToolBar;
class QWidget;
QT_END_NAMESPACE

namespace record {
class ProductionRecord;
struct SerialImage;
enum class Result;
} // namespace record
class Operation;
struct OperationResult;
class RecordWriter;
class SerialSchemeBox;
class TargetConnection;

// The window's production panel: the production record each operation on a chip's flash is
// written to, View > Production Record, and the Serial Number choice beside Program.
class ProductionPanel : public QObject {
    Q_OBJECT

public:
    // What a recorded run did.
    struct Run {
        QString operation;     // "program", "verify", "erase", "compare", "options"
        QString image_path;    // the user's file; empty when the operation uses none
        QString serial_number; // written into the device; empty when none
    };
    // The file Program writes: the user's own, or with a Serial Number chosen a copy that
    // holds the number taken for it, kept while `patched` lives.
    struct ProgramFile {
        QString path;
        QString serial_number;
        std::shared_ptr<record::SerialImage> patched;
    };

    // Puts View > Production Record before `menu_place` in `view_menu` and the Serial Number
    // box before `toolbar_place` in `toolbar`; `window` carries the boxes and the record's
    // window. Runs go through `connection`.
    ProductionPanel(TargetConnection &connection, QMenu *view_menu, QAction *menu_place,
                    QToolBar *toolbar, QAction *toolbar_place, QWidget *window);
    ~ProductionPanel() override;

    // A record whose place in the settings cannot be used is told in the log once.
    void report_config_error();

    // What Program writes for the image at `path`; nothing, told in a box, when the Serial
    // Number chosen cannot be had. The number is taken before anything is written: a refusal
    // touches neither the record's numbers nor the chip.
    std::optional<ProgramFile> program_file(const QString &path);

    // Runs `operation` with its entry written before its reply reaches the log; `then` (the
    // result's own lines) follows the reply. Entries are written off the window's thread: the
    // window stays responsive while a database is slow.
    using Then = std::function<void(const OperationResult &)>;
    void run_recorded(Operation *operation, const Run &run, Then then = {});
    // Writes an entry for what the window decided itself (Compare with Device); a red line
    // when it is not stored in the database it belongs in. `then` (the result's line) follows
    // once the entry is written.
    void write(const Run &run, record::Result result, const QString &failure, qint64 duration_ms,
               std::function<void()> then = {});

signals:
    void logged(const LogEntry &entry);

private:
    void show_record();

    TargetConnection &connection;
    QWidget *window;
    std::unique_ptr<record::ProductionRecord> production; // schemes, numbers, the record shown
    RecordWriter *writer = nullptr;                       // the entries
    SerialSchemeBox *serial_box = nullptr;
};
