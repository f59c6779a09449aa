/*
 * Puts operations on the production record and offers the serial number choice in the toolbar. For
 * a Program, program_file turns the chosen scheme into the file to write, and run_recorded starts
 * the operation. When it finishes, its result goes to the RecordWriter, whose callback then
 * releases the held log lines and calls the caller's continuation. Results that come without an
 * operation object take the shorter way through write.
 */
#include "app/record/production_panel.h"

#include "app/connection/target_connection.h"
#include "app/message_boxes.h"
#include "app/record/production_record_window.h"
#include "app/record/record_writer.h"
#include "app/window_placement.h"
#include "core/flash_operations.h"
#include "core/operation_rules.h"
#include "core/recorded_run.h"
#include "memory/flash_image.h"
#include "record/production_record.h"
#include "record/serial_image.h"
#include "settings/debugger_settings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

namespace {

// Both the list's first item and the text program_file compares with to see that no scheme is
// chosen.
const QString no_serial = QStringLiteral("none");

// A Program that found the image already there wrote nothing: skipped.
bool wrote_nothing(const Operation &operation)
{
    // Null for other kinds of operation, which therefore never count as skipped.
    const auto *program = qobject_cast<const ProgramOperation *>(&operation);
    return program && program->skipped();
}

// The sectors a Program with Skip Unchanged wrote and found holding the image.
std::optional<ProgramOperation::SectorCount> sectors_of(const Operation &operation)
{
    const auto *program = qobject_cast<const ProgramOperation *>(&operation);
    return program ? program->sectors() : std::nullopt;
}

RecordedRun::Subject window_subject(const QString &operation, const QString &image_path,
                                    const QString &serial_number, const Session &session)
{
    return {QStringLiteral("window"), operation, session.launched().settings.driver, image_path,
            serial_number};
}

} // namespace

// The schemes are read again each time the list opens: another station or qzvade may have
// added one since.
class SerialSchemeBox : public QComboBox {
public:
    SerialSchemeBox(record::ProductionRecord &production, QWidget *parent)
        : QComboBox(parent), production(production)
    {
        setObjectName(QStringLiteral("comboBoxSerialNumber"));
        setToolTip(QStringLiteral("Serial Number"));
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
        refill();
    }

    void refill()
    {
        // Read before clear() empties it. On the first fill it is empty, matches no item, and the
        // choice falls to "none".
        const QString chosen = currentText();
        clear();
        addItem(no_serial);
        QString error;
        // Without a database or readable schemes the list holds "none" alone.
        if (record::Database *database = production.primary(&error))
            if (const auto schemes = database->schemes(&error))
                for (const record::SerialScheme &scheme : *schemes)
                    addItem(scheme.name);
        // A chosen scheme that is gone from the database gives -1, and the choice returns to
        // "none".
        const int index = findText(chosen);
        setCurrentIndex(index < 0 ? 0 : index);
        // An open list is as wide as the box unless told; a long scheme name is never cut.
        view()->setMinimumWidth(view()->sizeHintForColumn(modelColumn()));
    }

    void showPopup() override
    {
        // Before the base call, so that the list opens with the new items and the new width.
        refill();
        QComboBox::showPopup();
    }

private:
    record::ProductionRecord &production;
};

ProductionPanel::ProductionPanel(TargetConnection &connection, QMenu *view_menu,
                                 QAction *menu_place, QToolBar *toolbar, QAction *toolbar_place,
                                 QWidget *window)
    : QObject(window), connection(connection), window(window)
{
    setObjectName(QStringLiteral("production_panel"));
    // One configuration for both the record, which gives the schemes and the record window, and
    // the writer, which stores the results.
    const record::Config config =
        record::resolve_config(std::nullopt, std::nullopt, settings_file_path());
    production = std::make_unique<record::ProductionRecord>(config);
    writer = new RecordWriter(config, this);

    auto *view_record = new QAction(QStringLiteral("Production &Record"), window);
    view_record->setObjectName(QStringLiteral("actionProductionRecord"));
    view_menu->insertAction(menu_place, view_record);
    connect(view_record, &QAction::triggered, this, &ProductionPanel::show_record);

    auto *label = new QLabel(QStringLiteral(" Serial Number "), window);
    serial_box = new SerialSchemeBox(*production, window);
    // Each insertion goes directly before `toolbar_place`, so the calls stand in the order seen:
    // label, box, separator. The object names go to the actions insertWidget returns, not to the
    // widgets.
    toolbar->insertWidget(toolbar_place, label)
        ->setObjectName(QStringLiteral("actionSerialNumberLabel"));
    toolbar->insertWidget(toolbar_place, serial_box)
        ->setObjectName(QStringLiteral("actionSerialNumber"));
    toolbar->insertSeparator(toolbar_place);
}

ProductionPanel::~ProductionPanel() = default;

// Separate from the constructor, because nobody can be connected to `logged` while the panel is
// still being built.
void ProductionPanel::report_config_error()
{
    if (!production->config_error().isEmpty())
        emit logged({LogEntry::Error, production->config_error()});
}

void ProductionPanel::show_record()
{
    show_as_secondary_window(new ProductionRecordWindow(*production, window));
}

// Gives the file to program: `path` itself without a scheme, otherwise a copy carrying the number
// taken. nullopt means a refusal the user has already been told of, so the caller has nothing more
// to show and must not program.
std::optional<ProductionPanel::ProgramFile> ProductionPanel::program_file(const QString &path)
{
    const QString scheme = serial_box->currentText();
    if (scheme.isEmpty() || scheme == no_serial)
        return ProgramFile{path, {}, {}};
    // Shared and handed back inside the ProgramFile, since the patched file is needed after this
    // call, until the programming has ended.
    auto image = std::make_shared<record::SerialImage>(
        record::prepare_serial_image(*production, path, image_load_offset(path), scheme));
    if (!image->ok()) {
        // The box shows rich text; unescaped, a "<" in the message would be read as markup.
        message_boxes::warning(window, image->message.toHtmlEscaped());
        return std::nullopt;
    }
    emit logged({LogEntry::Plain, QStringLiteral("serial number ") + image->taken.text});
    return ProgramFile{image->file, image->taken.text, image};
}

// Expects an operation that has not been started; `then` may be empty.
void ProductionPanel::run_recorded(Operation *operation, const Run &run, Then then)
{
    // The reply lines show as they come, until one tells the outcome: from there they are
    // held back until the record is written, so that nothing shown as done is missing from it.
    auto held = std::make_shared<QVector<LogEntry>>();
    // Taken before the start, so the record names the driver of the session that ran the
    // operation.
    const RecordedRun::Subject subject =
        window_subject(run.operation, run.image_path, run.serial_number, connection.session());
    QElapsedTimer clock;
    clock.start();
    connect(operation, &Operation::reply_logged, this, [this, held](const LogEntry &entry) {
        // Once one line is held, the later ones follow it, which keeps their order. Of lines A, B
        // and C where B tells the outcome, A is logged at once, while B and C wait.
        if (held->isEmpty() && !operation_rules::tells_outcome(entry.text))
            emit logged(entry);
        else
            held->append(entry);
    });
    // `clock` is copied while running and read at the finish, so the duration leaves out the time
    // spent writing the record.
    connect(operation, &Operation::finished, this,
            [this, operation, held, subject, clock, then](const OperationResult &result) {
                // All that is needed from `operation` is read here: the session deletes it once it
                // has finished, and the callback may run later. The callback therefore holds
                // copies of the result, the held lines and `then`, but not the operation.
                writer->write(subject,
                              RecordedRun::Ending::of(result, wrote_nothing(*operation))
                                  .counting(sectors_of(*operation)),
                              connection.session().probe_serial(), clock.elapsed(),
                              [this, held, result, then](const RecordedRun::Written &written) {
                                  // A record that was not stored adds an error line and stops
                                  // nothing: the held lines, the failure and `then` still follow.
                                  if (!written.stored())
                                      emit logged({LogEntry::Error, written.message});
                                  for (const LogEntry &entry : *held)
                                      emit logged(entry);
                                  connection.log_failure(result);
                                  if (then)
                                      then(result);
                              });
            });
    // Last, so that the connections above are in place before the first reply line or the finish
    // can come.
    connection.run_unlogged(operation);
}

// For a result the caller has worked out and timed itself. No log lines are held back here, so
// whatever must wait for the record belongs in `then`, which runs whether or not the record was
// stored.
void ProductionPanel::write(const Run &run, record::Result result, const QString &failure,
                            qint64 duration_ms, std::function<void()> then)
{
    writer->write(
        window_subject(run.operation, run.image_path, run.serial_number, connection.session()),
        {result, failure, std::nullopt}, connection.session().probe_serial(), duration_ms,
        [this, then](const RecordedRun::Written &written) {
            if (!written.stored())
                emit logged({LogEntry::Error, written.message});
            if (then)
                then();
        });
}
