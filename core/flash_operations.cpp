/*
 * Runs program, verify and chip erase as sequences of server commands and judges them by the
 * server's replies. Each operation hands out commands from next_command() until it returns an
 * empty string, and conclude() then reads the collected lines. FlashProgress turns the driver's
 * erase and write events into progress for program and erase. ProgramOperation has two paths: with
 * the preverify option it delegates to a SectorWiseProgram, and once that hands over, or without
 * the option, it sends one whole program command. by_sector() picks the path in its methods, so
 * they switch together.
 */
#include "core/flash_operations.h"

#include "core/operation_rules.h"
#include "core/sector_wise_program.h"
#include "server/server_dialect.h"

#include <QFileInfo>

#include <algorithm>

using Phase = OperationProgress::Phase;

// Fixes the totals in advance. Without a plan, take() adds each run to them as it starts, so the
// totals grow during the job.
void FlashProgress::plan(qint64 sectors, qint64 pages)
{
    planned = true;
    erase_total = sectors;
    write_total = pages;
}

// Gives the progress after `event`, or nothing when the event changes none. Done counts are held
// at the totals, so a plan smaller than what the driver does cannot push progress past its end.
std::optional<OperationProgress> FlashProgress::take(const ChannelEvent &event)
{
    switch (event.kind) {
    case ChannelEvent::EraseStart: {
        // Both ends are included: sectors 2 to 5 make 4. A reversed range counts as 0.
        const qint64 sectors = qMax(0, event.number - event.first + 1);
        if (!planned)
            erase_total += sectors;
        erase_run_end = qMin(erase_done + sectors, erase_total);
        break;
    }
    case ChannelEvent::EraseSector:
        erase_done = qMin(erase_done + 1, erase_total);
        break;
    case ChannelEvent::EraseEnd:
        // Each sector of the run was already reported; a second report would say the same.
        if (erase_done >= erase_run_end)
            return std::nullopt;
        erase_done = erase_run_end; // the driver skipped sector lines: the run is over all the same
        break;
    case ChannelEvent::WriteStart: {
        // Bytes of this run are counted on top of those of earlier runs.
        run_base = write_bytes;
        run_bytes = event.words * 4;
        run_page_offset = event.offset % chip::flash_page_size;
        // event.number is the run's last page, counted from 0, hence the + 1.
        if (!planned)
            write_total += event.number + 1;
        write_run_end = qMin(write_done + event.number + 1, write_total);
        return OperationProgress{Phase::Program, write_done, write_total, write_bytes};
    }
    case ChannelEvent::WritePage:
        // Bytes follow from the page's number, not from a sum over events, so a skipped page line
        // corrects itself. A run starting 16 bytes into a page has written a page less 16 bytes
        // after page 0. qMin() covers a last page that is partly filled.
        write_done = qMin(write_done + 1, write_total);
        write_bytes =
            run_base +
            qMin(run_bytes, (event.number + 1) * qint64(chip::flash_page_size) - run_page_offset);
        return OperationProgress{Phase::Program, write_done, write_total, write_bytes};
    case ChannelEvent::WriteEnd:
        if (write_done >= write_run_end && write_bytes == run_base + run_bytes)
            return std::nullopt;
        // Brings pages and bytes to the run's end even if page lines were missing, without moving
        // the page count back.
        write_done = qMax(write_done, write_run_end);
        write_bytes = run_base + run_bytes;
        return OperationProgress{Phase::Program, write_done, write_total, write_bytes};
    default:
        return std::nullopt;
    }
    return OperationProgress{Phase::Erase, erase_done, erase_total,
                             erase_done * chip::flash_sector_size};
}

ProgramOperation::ProgramOperation(const QString &image_path,
                                   const flash_commands::ProgramOptions &program_options)
    : path(image_path), options(program_options)
{
    // sector_wise stays null, which keeps by_sector() false for the whole operation.
    if (!options.preverify)
        return;
    sector_wise = std::make_unique<SectorWiseProgram>(
        path, options,
        SectorWiseProgram::Listener{
            [this](const OperationProgress &step) { report_progress(step); },
            [this](qint64 erase_bytes, qint64 write_bytes) {
                emit planned(erase_bytes, write_bytes);
            }});
}

ProgramOperation::~ProgramOperation() = default;

QString ProgramOperation::SectorCount::text() const
{
    if (written == 0)
        return QStringLiteral("skipped");
    return QStringLiteral("programmed %1 of %2 sectors").arg(written).arg(total);
}

// True while the sector-wise path is in charge, including after it is done or has failed; only a
// handover ends it.
bool ProgramOperation::by_sector() const
{
    return sector_wise && sector_wise->state() != SectorWiseProgram::State::HandOver;
}

QString ProgramOperation::next_command()
{
    if (by_sector()) {
        const QString command = sector_wise->next_command();
        // Asked again because next_command() may itself have decided to hand over. Its command is
        // then dropped and the whole program command goes out below.
        if (by_sector())
            return command;
    }
    if (!sent) {
        sent = true;
        return flash_commands::program_command(path, options);
    }
    // The verify inside `program` keeps its list of differing bytes to itself; a byte-wise
    // compare after it finds the first one for the result.
    if (compared || !operation_rules::without_preverify(reply_lines())
                         .join(QLatin1Char('\n'))
                         .contains(QLatin1String("** Verify Failed **")))
        return QString();
    // Set before the compare goes out: its reply joins the same lines, where the failure banner
    // remains, so the test above would otherwise ask for it again without end.
    compared = true;
    return flash_commands::compare_command(path, options.address);
}

qint64 ProgramOperation::command_link_bytes() const
{
    if (by_sector())
        return sector_wise->command_link_bytes();
    // Written, then read back to verify; an image file is never smaller than its bytes.
    return 2 * QFileInfo(path).size();
}

bool ProgramOperation::logs_reply() const
{
    return !(by_sector() && sector_wise->command_is_quiet());
}

void ProgramOperation::take_event(const ChannelEvent &event)
{
    if (by_sector()) {
        // The checksums it decides by say "mismatch" where nothing failed: kept out of the
        // reasons of a failure.
        if (!sector_wise->command_is_quiet())
            Operation::take_event(event);
        sector_wise->take_event(event);
        return;
    }
    Operation::take_event(event);
    // Flash events have their own progress; what remains is searched for the verify banners.
    if (const auto step = flash.take(event)) {
        report_progress(*step);
        return;
    }
    if (event.kind != ChannelEvent::Receive || event.progress_text)
        return;
    // The server reports its verify step only by these banners; it covers what was written.
    const qint64 bytes = flash.written_bytes();
    if (operation_rules::is_verify_started(event.text))
        report_progress({Phase::Verify, 0, bytes, 0});
    else if (operation_rules::is_verified_ok(event.text))
        report_progress({Phase::Verify, bytes, bytes, bytes});
}

void ProgramOperation::command_done()
{
    if (by_sector())
        sector_wise->command_done();
}

OperationResult ProgramOperation::conclude()
{
    if (by_sector()) {
        // Ending in a state other than Done means the sector-wise path stopped early and holds the
        // reason itself.
        if (sector_wise->state() != SectorWiseProgram::State::Done)
            return OperationResult::failed(sector_wise->failure());
        sector_count = SectorCount{sector_wise->sectors_written(), sector_wise->sectors_total()};
        // Success with no sector written: the flash already matched the image, which
        // SectorCount::text() calls "skipped".
        nothing_written = sector_count->written == 0;
        return OperationResult::succeeded();
    }
    if (operation_rules::program_succeeded(reply_lines(), options.verify))
        return OperationResult::succeeded();
    return OperationResult::failed(operation_rules::failure_reason(reply_lines()));
}

VerifyOperation::VerifyOperation(const QString &image_path, std::optional<quint32> load_address)
    : path(image_path), address(load_address)
{
}

QString VerifyOperation::next_command()
{
    // Counts at hand-out, so during a command `sent` is one past its case: 1 for the halt, 2 for
    // the verify, 3 for the compare. The other methods rely on this.
    switch (sent++) {
    case 0:
        // The window's Verify has always halted the core first; the compare reads flash only.
        return QStringLiteral("halt\r\n");
    case 1:
        report_progress({Phase::Verify, 0, 0, 0});
        return flash_commands::verify_command(path, address);
    case 2:
        // The flash-level verify names only the bank; the byte-wise one lists the bytes.
        if (operation_rules::verified_bytes(reply_lines()) ||
            std::none_of(reply_lines().begin(), reply_lines().end(), [](const QString &line) {
                return server_dialect::classify(line).failure ==
                       server_dialect::Failure::VerifyMismatch;
            }))
            return QString();
        return flash_commands::compare_command(path, address);
    default:
        return QString();
    }
}

qint64 VerifyOperation::command_link_bytes() const
{
    // Just the flash-level verify is given a size; the halt and the compare report 0.
    return sent == 2 ? QFileInfo(path).size() : 0;
}

void VerifyOperation::command_done()
{
    // Remembers where the verify's reply ends, so that conclude() can leave out the lines of a
    // compare after it.
    if (sent == 2)
        verify_lines = reply_lines().size();
}

void VerifyOperation::take_event(const ChannelEvent &event)
{
    Operation::take_event(event);
    if (event.kind != ChannelEvent::Receive || event.progress_text)
        return;
    if (const auto bytes = operation_rules::verified_bytes({event.text.trimmed()}))
        report_progress({Phase::Verify, *bytes, *bytes, *bytes});
}

OperationResult VerifyOperation::conclude()
{
    // The verdict comes from the lines up to the end of the verify; a compare that follows
    // supplies a reason, not a success. A negative verify_lines takes the whole reply.
    const auto bytes = operation_rules::verified_bytes(
        verify_lines < 0 ? reply_lines() : QStringList(reply_lines().mid(0, verify_lines)));
    // A verify of 0 bytes counts as a failure, since it proves nothing about the image.
    if (bytes && *bytes > 0)
        return OperationResult::succeeded();
    // Searches the whole reply, so the differing bytes listed by the compare can give the reason.
    const QString reason = operation_rules::failure_reason(reply_lines());
    return OperationResult::failed(reason.isEmpty() ? QStringLiteral("nothing was verified")
                                                    : reason);
}

QString EraseChipOperation::next_command()
{
    // The erase is a single command; the second call ends the operation.
    if (sent)
        return QString();
    sent = true;
    return flash_commands::erase_command();
}

qint64 EraseChipOperation::command_link_bytes() const
{
    // Some flash drivers read the erased sectors back to check them.
    return chip::flash_size;
}

void EraseChipOperation::take_event(const ChannelEvent &event)
{
    Operation::take_event(event);
    if (const auto step = flash.take(event))
        report_progress(*step);
}

OperationResult EraseChipOperation::conclude()
{
    if (operation_rules::erase_succeeded(reply_lines()))
        return OperationResult::succeeded();
    return OperationResult::failed(operation_rules::failure_reason(reply_lines()));
}
