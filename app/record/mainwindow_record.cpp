// The production record: each operation on a chip's flash written to it before its result
// reaches the log, View > Production Record, and the Serial Number choice beside Program.
#include "app/mainwindow.h"

#include "app/flash_progress_view.h"
#include "app/log_format.h"
#include "app/message_boxes.h"
#include "app/record/production_record_window.h"
#include "app/window_placement.h"
#include "core/flash_operations.h"
#include "core/operation_rules.h"
#include "core/recorded_run.h"
#include "memory/flash_image.h"
#include "record/production_record.h"
#include "record/serial_image.h"
#include "settings/debugger_settings.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QToolBar>

#include <memory>

namespace {

const QString no_serial = QStringLiteral("none");

// A Program that found the image already there wrote nothing: skipped.
bool wrote_nothing(const Operation &operation)
{
    const auto *program = qobject_cast<const ProgramOperation *>(&operation);
    return program && program->skipped();
}

::RecordedRun::Subject window_subject(const QString &operation, const QString &image_path,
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
        const QString chosen = currentText();
        clear();
        addItem(no_serial);
        QString error;
        if (record::Database *database = production.primary(&error))
            if (const auto schemes = database->schemes(&error))
                for (const record::SerialScheme &scheme : *schemes)
                    addItem(scheme.name);
        const int index = findText(chosen);
        setCurrentIndex(index < 0 ? 0 : index);
        // An open list is as wide as the box unless told; a long scheme name is never cut.
        view()->setMinimumWidth(view()->sizeHintForColumn(modelColumn()));
    }

    void showPopup() override
    {
        refill();
        QComboBox::showPopup();
    }

private:
    record::ProductionRecord &production;
};

void MainWindow::setup_production_record()
{
    production = std::make_unique<record::ProductionRecord>(
        record::resolve_config(std::nullopt, std::nullopt, settings_file_path()));
    if (!production->config_error().isEmpty())
        append_log(format_log_message({LogEntry::Error, production->config_error()}));

    auto *view_record = new QAction(QStringLiteral("Production &Record"), this);
    view_record->setObjectName(QStringLiteral("actionProductionRecord"));
    ui->menuView->insertAction(ui->actionClearLogs, view_record);
    connect(view_record, &QAction::triggered, this, &MainWindow::show_production_record);

    auto *label = new QLabel(QStringLiteral(" Serial Number "), this);
    serial_box = new SerialSchemeBox(*production, this);
    ui->toolBar->insertWidget(ui->actionSettings, label)
        ->setObjectName(QStringLiteral("actionSerialNumberLabel"));
    ui->toolBar->insertWidget(ui->actionSettings, serial_box)
        ->setObjectName(QStringLiteral("actionSerialNumber"));
    ui->toolBar->insertSeparator(ui->actionSettings);
}

void MainWindow::show_production_record()
{
    show_as_secondary_window(new ProductionRecordWindow(*production, this));
}

void MainWindow::program_image(const QString &path, const flash_commands::ProgramOptions &options)
{
    const QString scheme = serial_box ? serial_box->currentText() : QString();
    if (scheme.isEmpty() || scheme == no_serial) {
        run_program(new ProgramOperation(path, options), {QStringLiteral("program"), path, {}});
        return;
    }
    // The number is taken before anything is written; a refusal touches neither the record's
    // numbers nor the chip.
    auto image = std::make_shared<record::SerialImage>(
        record::prepare_serial_image(*production, path, image_load_offset(path), scheme));
    if (!image->ok()) {
        message_boxes::warning(this, image->message.toHtmlEscaped());
        return;
    }
    append_log(QStringLiteral("serial number ") + image->taken.text);
    auto *program = new ProgramOperation(image->file, options);
    // The patched file lives until the server has finished with it.
    connect(program, &Operation::finished, this, [image] {});
    run_program(program, {QStringLiteral("program"), path, image->taken.text});
}

void MainWindow::run_program(ProgramOperation *program, const RecordedRun &run)
{
    // What the result line names: the image's bytes where the window can read it, else those
    // the flash driver reported writing.
    const FlashImage image = run.image_path == file_path ? file_image() : FlashImage();
    auto done = std::make_shared<ProgramDone>();
    done->bytes = image.error.isEmpty() ? image.bytes.size() : 0;
    done->clock.start();
    connect(program, &Operation::progress, this, [done](const OperationProgress &progress) {
        if (progress.phase == OperationProgress::Phase::Program)
            done->written = progress.bytes;
    });
    run_recorded_operation(program, run);
    // After the record's own connection: the result is shown once it is on record. Read here:
    // the session deletes the operation once it has finished.
    connect(program, &Operation::finished, this,
            [this, program, done](const OperationResult &result) {
                done->skipped = program->skipped();
                show_program_result(*done, result);
            });
}

void MainWindow::run_recorded_operation(Operation *operation, const RecordedRun &run)
{
    // The reply lines show as they come, until one tells the outcome: from there they are
    // held back until the record is written, so that nothing shown as done is missing from it.
    auto held = std::make_shared<QVector<LogEntry>>();
    auto recorded = std::make_shared<::RecordedRun>(
        production.get(),
        window_subject(run.operation, run.image_path, run.serial_number, *target_session));
    recorded->start();
    connect(operation, &Operation::progress, this,
            [this](const OperationProgress &progress) { flash_progress->show(progress); });
    connect(operation, &Operation::reply_logged, this, [this, held](const LogEntry &entry) {
        if (held->isEmpty() && !operation_rules::tells_outcome(entry.text))
            on_session_log(entry);
        else
            held->append(entry);
    });
    connect(operation, &Operation::finished, this,
            [this, operation, held, recorded](const OperationResult &result) {
                const auto written =
                    recorded->finish(::RecordedRun::Ending::of(result, wrote_nothing(*operation)),
                                     target_session->probe_serial());
                if (written && !written->stored())
                    append_log(format_log_message({LogEntry::Error, written->message}));
                for (const LogEntry &entry : *held)
                    on_session_log(entry);
                show_failure(result);
            });
    target_session->run(operation);
}

void MainWindow::write_record(const RecordedRun &run, record::Result result, const QString &failure,
                              qint64 duration_ms)
{
    const ::RecordedRun::Written written = ::RecordedRun::write(
        *production,
        window_subject(run.operation, run.image_path, run.serial_number, *target_session),
        {result, failure}, target_session->probe_serial(), duration_ms);
    if (!written.stored())
        append_log(format_log_message({LogEntry::Error, written.message}));
}
