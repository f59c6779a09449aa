// Program, Verify, Erase Chip and the flash driver's progress.
#include "app/mainwindow.h"

#include "app/loading_widget.h"
#include "app/log_format.h"
#include "app/message_boxes.h"
#include "core/flash_operations.h"
#include "core/transfer_rate.h"
#include "settings/program_settings.h"
#include "ui_mainwindow.h"

#include <QFileInfo>

namespace {

// A rate renewed more often than this only flickers.
constexpr qint64 rate_update_ms = 300;

} // namespace

void MainWindow::on_actionProgram_triggered()
{
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (file_path.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("Please open a binary file"));
        return;
    }
    if (!QFileInfo::exists(file_path)) {
        message_boxes::warning(this, QStringLiteral("File not found"));
        return;
    }
    flash_commands::ProgramOptions options;
    options.preverify = ui->actionSkipUnchanged->isChecked();
    const QString refusal =
        flash_commands::path_refusal(file_path, flash_commands::PathUse::Program, options);
    if (!refusal.isEmpty()) {
        message_boxes::warning(this, refusal.toHtmlEscaped());
        return;
    }
    program_image(file_path, options);
}

void MainWindow::show_program_result(bool skipped, const OperationResult &result)
{
    if (result.outcome != OperationResult::Outcome::Succeeded || !skipped)
        return;
    // No erase, program or verify progress comes then; a pop-up opened meanwhile goes.
    close_progress();
    progress_owner = nullptr;
    progress_phase = -1;
    append_log(format_log_message(
        {LogEntry::Success, QStringLiteral("Flash already holds the image: nothing written")}));
}

void MainWindow::restore_skip_unchanged()
{
    ui->actionSkipUnchanged->setChecked(read_skip_unchanged());
}

void MainWindow::on_actionSkipUnchanged_triggered(bool checked)
{
    write_skip_unchanged(checked);
}

void MainWindow::on_actionVerify_triggered()
{
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (file_path.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("Please open a binary file"));
        return;
    }
    const QString refusal =
        flash_commands::path_refusal(file_path, flash_commands::PathUse::Verify);
    if (!refusal.isEmpty()) {
        message_boxes::warning(this, refusal.toHtmlEscaped());
        return;
    }
    run_recorded_operation(new VerifyOperation(file_path),
                           {QStringLiteral("verify"), file_path, {}});
}

void MainWindow::on_actionErase_triggered()
{
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (!message_boxes::confirm(this, QStringLiteral("Are you sure to erase the full chip?")))
        return;
    auto *erase = new EraseChipOperation;
    run_recorded_operation(erase, {QStringLiteral("erase"), {}, {}});
    connect(erase, &Operation::finished, this, [this](const OperationResult &result) {
        if (result.outcome == OperationResult::Outcome::Succeeded)
            forget_erased_flash();
    });
}

void MainWindow::show_flash_progress(const Operation *operation, const OperationProgress &progress)
{
    using Phase = OperationProgress::Phase;
    if (progress.phase == Phase::Verify) {
        show_verify_progress(operation, progress);
        return;
    }
    if (progress.phase != Phase::Erase && progress.phase != Phase::Program)
        return;
    const bool erase = progress.phase == Phase::Erase;
    const int last = int(progress.total) - 1;
    const bool shown = loading_widget && loading_widget == flash_progress;
    if (!shown || progress_phase != int(progress.phase)) {
        show_progress(erase ? QStringLiteral("Erasing...") : QStringLiteral("Programing..."));
        set_progress_range(0, last);
        flash_progress = loading_widget;
        progress_owner = operation;
        progress_phase = int(progress.phase);
        phase_clock.start();
        rate_shown_at_ms = 0;
    } else {
        set_progress_range(0, last);
        if (!erase)
            show_program_rate(progress.bytes);
    }
    if (progress.done > 0)
        set_progress_value(int(progress.done) - 1);
    if (progress.done == progress.total) {
        close_progress();
        progress_phase = -1;
    }
}

void MainWindow::show_verify_progress(const Operation *operation, const OperationProgress &progress)
{
    const int verify = int(OperationProgress::Phase::Verify);
    const bool shown =
        loading_widget && loading_widget == flash_progress && progress_phase == verify;
    if (progress.total > 0 && progress.done == progress.total) {
        if (shown)
            close_progress();
        progress_phase = -1;
        return;
    }
    if (shown)
        return;
    show_progress(QStringLiteral("Verifying..."));
    set_progress_range(0, 0);
    flash_progress = loading_widget;
    progress_owner = operation;
    progress_phase = verify;
}

void MainWindow::show_program_rate(qint64 bytes)
{
    const qint64 elapsed = phase_clock.elapsed();
    if (!loading_widget || elapsed - rate_shown_at_ms < rate_update_ms)
        return;
    rate_shown_at_ms = elapsed;
    loading_widget->set_text(QStringLiteral("Programing... ") + transfer_rate_text(bytes, elapsed));
}

void MainWindow::end_flash_progress_of(const Operation *operation)
{
    // An operation that failed half-way gets no end line from the driver.
    if (progress_owner != operation)
        return;
    if (loading_widget && loading_widget == flash_progress)
        close_progress();
    progress_owner = nullptr;
    progress_phase = -1;
}
