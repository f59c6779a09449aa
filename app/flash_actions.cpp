#include "app/flash_actions.h"

#include "app/connection/target_connection.h"
#include "app/flash_progress_view.h"
#include "app/message_boxes.h"
#include "app/progress_popup.h"
#include "core/flash_operations.h"
#include "memory/flash_image.h"
#include "memory/image_file_reader.h"
#include "settings/program_settings.h"

#include <QAction>
#include <QFileInfo>

FlashActions::FlashActions(TargetConnection &connection, ProductionPanel &production,
                           ProgressPopup &popup, QAction *skip_unchanged, QWidget *window)
    : QObject(window), connection(connection), production(production), popup(popup),
      skip_unchanged(skip_unchanged), window(window)
{
    setObjectName(QStringLiteral("flash_actions"));
    skip_unchanged->setChecked(read_skip_unchanged());
    flash_progress = std::make_unique<FlashProgressView>(
        [this](const QString &text) {
            this->popup.show(text);
            return this->popup.current();
        },
        [this] { this->popup.close(); });
}

FlashActions::~FlashActions() = default;

void FlashActions::set_skip_unchanged(bool checked)
{
    write_skip_unchanged(checked);
}

bool FlashActions::refuse_unconnected()
{
    if (connection.is_connected())
        return false;
    message_boxes::warning(window, QStringLiteral("Please connect to device"));
    return true;
}

void FlashActions::program(const QString &image_path)
{
    if (refuse_unconnected())
        return;
    if (image_path.isEmpty()) {
        message_boxes::warning(window, QStringLiteral("Please open a binary file"));
        return;
    }
    if (!QFileInfo::exists(image_path)) {
        message_boxes::warning(window, QStringLiteral("File not found"));
        return;
    }
    flash_commands::ProgramOptions options;
    options.preverify = skip_unchanged->isChecked();
    const QString refusal =
        flash_commands::path_refusal(image_path, flash_commands::PathUse::Program, options);
    if (!refusal.isEmpty()) {
        message_boxes::warning(window, refusal.toHtmlEscaped());
        return;
    }
    // With a Serial Number chosen, the number is taken before anything is written.
    const std::optional<ProductionPanel::ProgramFile> file = production.program_file(image_path);
    if (!file)
        return;
    auto *program = new ProgramOperation(file->path, options);
    // A patched file lives until the server has finished with it.
    if (file->patched)
        connect(program, &Operation::finished, this, [patched = file->patched] {});
    run_program(program, {QStringLiteral("program"), image_path, file->serial_number});
}

void FlashActions::run_program(ProgramOperation *program, const ProductionPanel::Run &run)
{
    // What the result line names: the image's bytes where they can be read, else those the
    // flash driver reported writing.
    auto done = std::make_shared<ProgramDone>();
    const image_file::Reading file = image_file::read_image(run.image_path);
    if (file.outcome == image_file::Reading::Outcome::Read) {
        const FlashImage image = read_flash_image(file.bytes, image_load_offset(run.image_path));
        done->bytes = image.error.isEmpty() ? image.bytes.size() : 0;
    }
    done->clock.start();
    connect(program, &Operation::progress, this, [done](const OperationProgress &progress) {
        if (progress.phase == OperationProgress::Phase::Program)
            done->written = progress.bytes;
    });
    // The result is shown once it is on record, after the reply.
    run_recorded(program, run, [this, done](const OperationResult &result) {
        show_program_result(*done, result);
    });
    // Read here: the session deletes the operation once it has finished.
    connect(program, &Operation::finished, this,
            [program, done] { done->skipped = program->skipped(); });
}

void FlashActions::show_program_result(const ProgramDone &done, const OperationResult &result)
{
    if (result.outcome != OperationResult::Outcome::Succeeded)
        return;
    if (done.skipped) {
        // No erase, program or verify progress comes then; a pop-up opened meanwhile goes.
        popup.close();
        emit logged(
            {LogEntry::Success, QStringLiteral("Flash already holds the image: nothing written")});
        return;
    }
    const qint64 bytes = done.bytes > 0 ? done.bytes : done.written;
    emit logged({LogEntry::Success, QStringLiteral("Programmed and verified %1 bytes in %2 s")
                                        .arg(bytes)
                                        .arg(double(done.clock.elapsed()) / 1000.0, 0, 'f', 1)});
}

void FlashActions::verify(const QString &image_path)
{
    if (refuse_unconnected())
        return;
    if (image_path.isEmpty()) {
        message_boxes::warning(window, QStringLiteral("Please open a binary file"));
        return;
    }
    const QString refusal =
        flash_commands::path_refusal(image_path, flash_commands::PathUse::Verify);
    if (!refusal.isEmpty()) {
        message_boxes::warning(window, refusal.toHtmlEscaped());
        return;
    }
    run_recorded(new VerifyOperation(image_path), {QStringLiteral("verify"), image_path, {}});
}

void FlashActions::erase()
{
    if (refuse_unconnected())
        return;
    if (!message_boxes::confirm(window, QStringLiteral("Are you sure to erase the full chip?")))
        return;
    run_recorded(new EraseChipOperation, {QStringLiteral("erase"), {}, {}},
                 [this](const OperationResult &result) {
                     if (result.outcome == OperationResult::Outcome::Succeeded)
                         emit flash_erased();
                 });
}

void FlashActions::run(Operation *operation)
{
    connect(operation, &Operation::progress, this,
            [this](const OperationProgress &progress) { flash_progress->show(progress); });
    connection.run(operation);
}

void FlashActions::run_recorded(Operation *operation, const ProductionPanel::Run &run,
                                ProductionPanel::Then then)
{
    connect(operation, &Operation::progress, this,
            [this](const OperationProgress &progress) { flash_progress->show(progress); });
    production.run_recorded(operation, run, std::move(then));
}
