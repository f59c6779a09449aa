// Program, Verify, Erase Chip and the flash driver's progress.
#include "app/mainwindow.h"

#include "app/loading_widget.h"
#include "app/log_format.h"
#include "app/message_boxes.h"
#include "core/flash_operations.h"
#include "settings/program_settings.h"
#include "ui_mainwindow.h"

#include <QFileInfo>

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

void MainWindow::show_program_result(const ProgramDone &done, const OperationResult &result)
{
    if (result.outcome != OperationResult::Outcome::Succeeded)
        return;
    if (done.skipped) {
        // No erase, program or verify progress comes then; a pop-up opened meanwhile goes.
        close_progress();
        append_log(format_log_message(
            {LogEntry::Success, QStringLiteral("Flash already holds the image: nothing written")}));
        return;
    }
    const qint64 bytes = done.bytes > 0 ? done.bytes : done.written;
    append_log(format_log_message(
        {LogEntry::Success, QStringLiteral("Programmed and verified %1 bytes in %2 s")
                                .arg(bytes)
                                .arg(double(done.clock.elapsed()) / 1000.0, 0, 'f', 1)}));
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
