/*
 * Works as a state machine: next_command() gives a command, take_event() gathers its reply, and
 * command_done() judges that reply by the current stage. The calls must come in that order for
 * each command, because the stage, the run index and the reply lines carry over between them.
 * Stages run from Prepare through Reset, Search, Options, Erase and Write to an optional Verify
 * and then Run; Compare is entered only from a mismatch in Verify. Until the first erase command
 * trouble ends in HandOver, from then on in Failed.
 */
#include "core/sector_wise_program.h"

#include "chip/memory_map.h"
#include "core/failure_text.h"
#include "core/operation_rules.h"
#include "memory/flash_image.h"
#include "memory/image_file_reader.h"
#include "optionbytes/option_bytes.h"
#include "server/run_control.h"

#include <QFile>

#include <algorithm>

using Phase = OperationProgress::Phase;
using changed_sectors::SectorSpan;

namespace {

// Whether the option bytes guard `sector` against erase and write: a WRPR bit guards each group
// of four sectors, and the last group has none.
bool write_protected(const OptionBytes &words, int sector)
{
    // Sector 9 is in group 9 / 4 = 2 and is guarded by wrp[2]. The group is checked first, so a
    // sector past the guarded groups never indexes the array.
    const int group = sector / 4;
    return group < wrp_group_count && decode_option_bytes(words).wrp[size_t(group)];
}

// The flash pages a piece spans, as the driver counts them in its progress lines.
qint64 pages_of(const changed_sectors::SectorImage::Piece &piece)
{
    // Counts page borders, not bytes. If a page had 256 bytes, a piece of 100 bytes at offset 200
    // would end at offset 299 and span 299 / 256 - 200 / 256 + 1 = 2 pages.
    const qint64 offset = piece.address - chip::flash_base;
    return (offset + piece.bytes.size() - 1) / chip::flash_page_size -
           offset / chip::flash_page_size + 1;
}

} // namespace

SectorWiseProgram::SectorWiseProgram(const QString &image_path,
                                     const flash_commands::ProgramOptions &program_options,
                                     Listener events)
    : path(image_path), options(program_options), listener(std::move(events))
{
}

SectorWiseProgram::~SectorWiseProgram() = default;

bool SectorWiseProgram::prepare()
{
    const image_file::Reading file = image_file::read_image(path);
    if (file.outcome != image_file::Reading::Outcome::Read)
        return false;
    // A raw binary carries no address of its own, so it takes the one in the options or, without
    // one, the default.
    const quint32 load_offset = flash_commands::is_raw_binary_image(path)
                                    ? options.address.value_or(flash_commands::raw_image_address)
                                    : image_load_offset(path);
    image = changed_sectors::SectorImage::of(read_flash_image(file.bytes, load_offset));
    if (!image)
        return false;
    // Kept as a member because the server reads these files while later commands run; the folder
    // is removed with this object.
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return false;
    search.emplace(image->extents());
    return true;
}

QString SectorWiseProgram::file_with(const QString &name, const QByteArray &bytes)
{
    QFile file(folder->filePath(name));
    // The flush brings out a write error, such as a full disk, while it can still be reported;
    // closing the file in the destructor would lose it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return QString();
    return file.fileName();
}

QString SectorWiseProgram::next_command()
{
    // Cleared for each command, so that the verdicts in command_done() never see lines of an
    // earlier reply.
    lines.clear();
    link_bytes = 0;
    if (current != State::Working)
        return QString();
    return command_of_stage();
}

QString SectorWiseProgram::command_of_stage()
{
    using flash_commands::checksum_command;
    // A stage with no command left sets the next one and goes round again; the loop ends only by
    // returning a command or finish()'s empty string.
    for (;;) {
        switch (stage) {
        case Stage::Prepare:
            if (!prepare())
                return finish(State::HandOver);
            // As the server's program does: the core stopped at its reset vector, where the
            // checksum loader and the flash driver run undisturbed by the firmware.
            stage = Stage::Reset;
            return run_control::command(run_control::Action::ResetInit);
        case Stage::Reset:
            stage = Stage::Search;
            report_search();
            continue;
        case Stage::Search: {
            // The search gives one span at a time, and searched() must answer it before the next
            // is asked for.
            if (const std::optional<SectorSpan> span = search->next()) {
                const QString file =
                    file_with(QStringLiteral("sectors-%1-%2.bin").arg(span->first).arg(span->last),
                              image->contents(*span));
                const QString command =
                    file.isEmpty() ? QString() : checksum_command(file, span->address());
                return command.isEmpty() ? finish(State::HandOver) : command;
            }
            changed = search->changed();
            // Before anything is erased: a write-protected sector among those to write would
            // stop the work half done, where a full Program refuses before it touches flash.
            stage = changed.isEmpty() ? Stage::Run : Stage::Options;
            if (stage == Stage::Options)
                return options_read_command;
            continue;
        }
        case Stage::Options:
            return finish(State::HandOver); // options_read() moves on from here
        case Stage::Erase:
            // All runs are erased before any is written. With two runs the index goes 0, 1, and at
            // 2 the stage changes and the index starts again at 0.
            if (run_index < changed_runs.size()) {
                const SectorSpan &run = changed_runs.at(run_index);
                link_bytes = run.size(); // some drivers read erased sectors back
                return flash_commands::erase_sectors_command(run.first, run.last);
            }
            stage = Stage::Write;
            run_index = 0;
            continue;
        case Stage::Write:
            if (run_index < changed_runs.size()) {
                // changed_runs, pieces and piece_files share this index, since plan() appends one
                // piece and one file for each run.
                link_bytes = pieces.at(run_index).bytes.size();
                const QString command = flash_commands::write_range_command(
                    piece_files.at(run_index), pieces.at(run_index).address);
                // Flash has been erased by now, so this is a failure and no longer a case for
                // handing over.
                return command.isEmpty()
                           ? finish(State::Failed, QStringLiteral("cannot pass %1 to the debug "
                                                                  "server")
                                                       .arg(piece_files.at(run_index)))
                           : command;
            }
            run_index = 0;
            stage = options.verify ? Stage::Verify : Stage::Run;
            if (options.verify)
                listener.progress({Phase::Verify, 0, verify_total, 0});
            continue;
        case Stage::Verify:
            if (run_index < changed_runs.size())
                return checksum_command(piece_files.at(run_index), pieces.at(run_index).address);
            stage = Stage::Run;
            continue;
        case Stage::Compare:
            // The checksum names no byte: the byte-wise compare of that run finds the first.
            link_bytes = pieces.at(run_index).bytes.size();
            return flash_commands::compare_range_command(piece_files.at(run_index),
                                                         pieces.at(run_index).address);
        case Stage::Run:
            if (!options.reset)
                return finish(State::Done);
            return run_control::command(run_control::Action::ResetRun);
        }
    }
}

QString SectorWiseProgram::finish(State state, const QString &reason)
{
    // The returned empty string lets callers write "return finish(...)" where a command is
    // expected.
    current = state;
    why = reason;
    return QString();
}

void SectorWiseProgram::take_event(const ChannelEvent &event)
{
    if (event.kind == ChannelEvent::OptionsRead)
        options_reply = event.text;
    // Progress text is kept out of the lines, which hold only what the verdicts are to read.
    if (event.kind == ChannelEvent::Receive && !event.progress_text)
        lines.append(event.text.trimmed());
    if (const auto step = flash.take(event))
        listener.progress(*step);
}

void SectorWiseProgram::command_done()
{
    if (current != State::Working)
        return;
    switch (stage) {
    case Stage::Search:
        searched();
        break;
    case Stage::Options:
        options_read();
        break;
    case Stage::Erase:
        erased();
        break;
    case Stage::Write:
        written();
        break;
    case Stage::Verify:
        verified();
        break;
    case Stage::Compare: {
        // The most exact reason wins: the differing byte, then the server's own words, then a
        // general text.
        const QString difference = failure_text::first_difference(lines);
        const QString reason = operation_rules::failure_reason(lines);
        finish(State::Failed, !difference.isEmpty() ? difference
                              : !reason.isEmpty()   ? reason
                                                    : QStringLiteral("verify failed: the flash "
                                                                       "differs from the image"));
        break;
    }
    case Stage::Run:
        finish(State::Done);
        break;
    case Stage::Prepare:
    // Nothing to do here: the next call of next_command() moves on from Reset to Search.
    case Stage::Reset:
        break;
    }
}

void SectorWiseProgram::searched()
{
    switch (operation_rules::checksum_verdict(lines)) {
    case operation_rules::ChecksumVerdict::Match:
        search->answer(true);
        break;
    case operation_rules::ChecksumVerdict::Mismatch:
        search->answer(false);
        break;
    case operation_rules::ChecksumVerdict::Unknown:
        // Read protection, a running core, a server without the command: the full Program
        // says what it says without Skip Unchanged.
        finish(State::HandOver);
        return;
    }
    report_search();
}

void SectorWiseProgram::report_search()
{
    // Summed afresh from the decided spans at each call, so no running count has to be kept in
    // step with the search.
    qint64 sectors = 0;
    qint64 bytes = 0;
    for (const SectorSpan &span : search->decided()) {
        sectors += span.count();
        bytes += image->image_bytes(span);
    }
    listener.progress({Phase::Compare, sectors, sectors_total(), bytes});
}

void SectorWiseProgram::options_read()
{
    const std::optional<OptionBytes> words = parse_options_read_reply(options_reply);
    // One guarded sector is enough to hand over the whole work: with sectors 3 and 9 changed and
    // wrp[2] set, sector 3 is not written here either.
    if (!words || std::any_of(changed.begin(), changed.end(),
                              [&words](int sector) { return write_protected(*words, sector); })) {
        finish(State::HandOver);
        return;
    }
    plan();
}

void SectorWiseProgram::plan()
{
    changed_runs = changed_sectors::spans_of(changed);
    qint64 pages = 0;
    qint64 bytes = 0;
    for (const SectorSpan &run : changed_runs) {
        const changed_sectors::SectorImage::Piece piece = image->piece(run);
        const QString file =
            file_with(QStringLiteral("write-%1-%2.bin").arg(run.first).arg(run.last), piece.bytes);
        // All files are made before the erase stage begins, so a file that cannot be written still
        // leaves the flash untouched.
        if (file.isEmpty()) {
            finish(State::HandOver);
            return;
        }
        pieces.append(piece);
        piece_files.append(file);
        pages += pages_of(piece);
        bytes += piece.bytes.size();
    }
    verify_total = bytes;
    flash.plan(changed.size(), pages);
    // The planned callback may be left empty, while progress is called unchecked and must be set.
    // Erasing counts whole sectors, writing only the bytes of the pieces.
    if (listener.planned)
        listener.planned(qint64(changed.size()) * chip::flash_sector_size, bytes);
    stage = Stage::Erase;
    run_index = 0;
}

void SectorWiseProgram::erased()
{
    if (!operation_rules::erase_succeeded(lines)) {
        finish(State::Failed, operation_rules::failure_reason(lines));
        return;
    }
    // Moves on only after a success, so the index always names the run whose command is being
    // judged.
    ++run_index;
}

void SectorWiseProgram::written()
{
    if (!operation_rules::write_succeeded(lines)) {
        finish(State::Failed, operation_rules::failure_reason(lines));
        return;
    }
    ++run_index;
}

void SectorWiseProgram::verified()
{
    switch (operation_rules::checksum_verdict(lines)) {
    case operation_rules::ChecksumVerdict::Match:
        // With pieces of 3000 and 1000 bytes the progress goes from 0 to 3000 and then 4000 of
        // 4000.
        verify_done += pieces.at(run_index).bytes.size();
        listener.progress({Phase::Verify, verify_done, verify_total, verify_done});
        ++run_index;
        break;
    case operation_rules::ChecksumVerdict::Mismatch:
        // The index stays where it is, so that Compare takes the run whose checksum differed.
        stage = Stage::Compare;
        break;
    case operation_rules::ChecksumVerdict::Unknown:
        // The same verdict hands over in searched(), but here the flash has already been
        // rewritten.
        finish(State::Failed, operation_rules::failure_reason(lines));
        break;
    }
}

bool SectorWiseProgram::command_is_quiet() const
{
    // Verify sends the same kind of checksum command as Search but is not quiet, since its reply
    // can be the reason of a failure.
    return current == State::Working && (stage == Stage::Search || stage == Stage::Options);
}

qint64 SectorWiseProgram::command_link_bytes() const
{
    // Set for erase, write and compare; it stays 0 for the checksums, which the chip computes
    // itself.
    return link_bytes;
}
