#include "app/flash_actions.h"

#include "app/connection/target_connection.h"
#include "app/flash_progress_view.h"
#include "app/message_boxes.h"
#include "app/progress_popup.h"
#include "core/checksum_compare_operation.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/read_back_verify_operation.h"
#include "memory/flash_image.h"
#include "memory/image_compare.h"
#include "memory/image_file_reader.h"
#include "record/record_entry.h"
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
    connect(program, &Operation::finished, this, [program, done] {
        done->skipped = program->skipped();
        if (const auto sectors = program->sectors())
            done->sectors = sectors->text();
    });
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
    QString line = QStringLiteral("Programmed and verified %1 bytes in %2 s")
                       .arg(bytes)
                       .arg(double(done.clock.elapsed()) / 1000.0, 0, 'f', 1);
    // Skip Unchanged: the sectors that differed were written, the others found holding the image.
    if (!done.sectors.isEmpty())
        line += QStringLiteral(" (") + done.sectors + QLatin1Char(')');
    emit logged({LogEntry::Success, line});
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

void FlashActions::verify_by_reading_back(const QString &image_path)
{
    if (refuse_unconnected())
        return;
    if (image_path.isEmpty()) {
        message_boxes::warning(window, QStringLiteral("Please open a binary file"));
        return;
    }
    // The bytes compared are the file's as it is now, laid where the server would put them.
    const image_file::Reading file = image_file::read_image(image_path);
    if (file.outcome != image_file::Reading::Outcome::Read) {
        message_boxes::warning(window, image_file::refusal_text(image_path, file).toHtmlEscaped());
        return;
    }
    const FlashImage image = read_flash_image(file.bytes, image_load_offset(image_path));
    if (!image.error.isEmpty() || image.is_empty()) {
        message_boxes::warning(
            window, (image_path + QStringLiteral(": ") +
                     (image.error.isEmpty() ? QStringLiteral("no bytes in it") : image.error))
                        .toHtmlEscaped());
        return;
    }
    auto *verify = new ReadBackVerifyOperation(image);
    run_recorded(verify, {QStringLiteral("verify"), image_path, {}});
    connect(verify, &Operation::finished, this, [this, image](const OperationResult &result) {
        if (result.outcome == OperationResult::Outcome::Succeeded)
            emit logged(
                {LogEntry::Success,
                 QStringLiteral("Verified %1 bytes by reading them back").arg(image.bytes.size())});
    });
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

void FlashActions::compare(const FlashImage &image, const QString &image_path)
{
    compare_clock.start();
    auto *checksums = new ChecksumCompareOperation(image);
    popup.show(QStringLiteral("Comparing..."));
    popup.set_range(0, 0);
    // Not the flash progress: its Verify phase would retitle this pop-up "Verifying...".
    connect(checksums, &Operation::reply_logged, this, &FlashActions::logged);
    connect(checksums, &Operation::finished, this,
            [this, checksums, image, image_path](const OperationResult &result) {
                if (result.outcome == OperationResult::Outcome::Succeeded &&
                    checksums->all_match()) {
                    popup.close();
                    production.write({QStringLiteral("compare"), image_path, {}},
                                     record::Result::Succeeded, QString(), compare_clock.elapsed(),
                                     [this] {
                                         emit logged({LogEntry::Success,
                                                      QStringLiteral("Device matches the image")});
                                     });
                    return;
                }
                // A connection gone ends the comparison here: nothing can be read.
                if (result.outcome == OperationResult::Outcome::ConnectionLost) {
                    show_comparison(image, image_path, QByteArray(), result);
                    return;
                }
                compare_by_reading(image, image_path);
            });
    connection.run_unlogged(checksums);
}

void FlashActions::compare_by_reading(const FlashImage &image, const QString &image_path)
{
    if (!connection.is_connected()) {
        popup.close();
        return;
    }
    QVector<ReadRangesOperation::Range> ranges;
    for (const ByteRange &range : image.ranges)
        ranges.append({quint32(range.address), quint32(range.size)});
    auto *read = new ReadRangesOperation(ranges);
    popup.show(QStringLiteral("Comparing..."));
    popup.set_range(0, image.bytes.size());
    connect(read, &Operation::progress, this,
            [this](const OperationProgress &progress) { popup.set_value(int(progress.done)); });
    // The image and path compared are kept: the file may be closed or replaced meanwhile.
    connect(read, &Operation::finished, this,
            [this, read, image, image_path](const OperationResult &result) {
                show_comparison(image, image_path, read->bytes(), result);
            });
    // Not run: the comparison's own line tells how it ended.
    connect(read, &Operation::reply_logged, this, &FlashActions::logged);
    connection.run_unlogged(read);
}

void FlashActions::show_comparison(const FlashImage &image, const QString &image_path,
                                   const QByteArray &device, const OperationResult &result)
{
    popup.close();
    // Read protection, a refused or short read and a lost probe all end here with the reason.
    const ProductionPanel::Run run{QStringLiteral("compare"), image_path, {}};
    if (result.outcome != OperationResult::Outcome::Succeeded) {
        const bool lost = result.outcome == OperationResult::Outcome::ConnectionLost;
        // What the user's own Disconnect cut off did not fail.
        const bool failed = !lost || !connection.session().is_disconnecting();
        production.write(
            run, lost ? record::Result::ConnectionLost : record::Result::Failed, result.message,
            compare_clock.elapsed(), [this, failed, message = result.message] {
                if (failed)
                    emit logged({LogEntry::Error, QStringLiteral("Compare with Device failed: ") +
                                                      message.toHtmlEscaped()});
            });
        return;
    }
    const ImageComparison comparison = compare_image(image, device);
    emit compared(image, image_path, device, comparison.differing_addresses);
    const LogEntry summary{comparison.matches() ? LogEntry::Success : LogEntry::Error,
                           comparison.summary()};
    production.write(run, comparison.matches() ? record::Result::Succeeded : record::Result::Failed,
                     comparison.matches() ? QString() : comparison.summary(),
                     compare_clock.elapsed(), [this, summary] { emit logged(summary); });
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
