/*
 * Moves target memory both ways: block reads whose replies are joined into one byte array, and
 * writes sent one byte per command. next_command hands out the commands one at a time and advances
 * `sent`, take_event gathers bytes and refusals while a command is in flight, and command_done
 * does the counting once the prompt has come. conclude judges the job from what these steps
 * collected.
 */
#include "core/memory_operations.h"

#include "server/memory_commands.h"
#include "server/server_dialect.h"

#include <utility>

using Phase = OperationProgress::Phase;

ReadRangesOperation::ReadRangesOperation(QVector<Range> read_ranges)
    : ranges(std::move(read_ranges))
{
    for (const Range &range : std::as_const(ranges))
        total += range.size;
}

QString ReadRangesOperation::next_command()
{
    // A short or refused block ends the job: the bytes after it would sit at wrong offsets.
    if (sent == ranges.size() || !refusals.isEmpty() || data.size() != expected)
        return QString();
    if (sent == 0)
        report_progress({Phase::Read, 0, total, 0});
    const Range &range = ranges.at(sent++);
    return memory_commands::read_command(range.address, range.size);
}

qint64 ReadRangesOperation::command_link_bytes() const
{
    // `sent` already points past the range in flight, so that range sits at sent - 1.
    // start_next_command asks for the deadline only after next_command has advanced it.
    return sent > 0 ? ranges.at(sent - 1).size : 0;
}

void ReadRangesOperation::take_event(const ChannelEvent &event)
{
    if (event.kind != ChannelEvent::Receive || event.progress_text)
        return;
    // The base take_event is not called here: only refusals are kept as reply lines, so a long
    // memory dump does not use up the limits of keep_line.
    const memory_commands::ReadReply reply = memory_commands::parse_read_reply(event.text);
    refusals.append(reply.failures);
    for (const QString &line : reply.failures)
        keep_line(line);
    if (reply.bytes.isEmpty())
        return;
    data.append(reply.bytes);
    report_progress({Phase::Read, data.size(), total, data.size()});
}

void ReadRangesOperation::command_done()
{
    // Counts answered ranges only. With ranges of 16 and 8 bytes, `expected` is 16 after the first
    // prompt; if just 12 bytes came, next_command stops there and conclude reports 12 of 24.
    expected += ranges.at(sent - 1).size;
}

OperationResult ReadRangesOperation::conclude()
{
    // Refusals are tested first because a refused range also leaves the data short, and the
    // server's words say why.
    if (!refusals.isEmpty())
        return OperationResult::failed(refusals.join(QStringLiteral("; ")));
    if (data.size() != total)
        return OperationResult::failed(
            QStringLiteral("the server sent %1 of %2 bytes").arg(data.size()).arg(total));
    return OperationResult::succeeded();
}

WriteMemoryOperation::WriteMemoryOperation(QVector<ByteWrite> byte_writes, bool stop)
    : writes(std::move(byte_writes)), stop_at_failure(stop)
{
}

QString WriteMemoryOperation::next_command()
{
    if (sent == writes.size() || (stop_at_failure && !refused.isEmpty()))
        return QString();
    if (sent == 0)
        report_progress({Phase::Write, 0, writes.size(), 0});
    const ByteWrite &write = writes.at(sent++);
    return memory_commands::write_command(write.address, write.value);
}

void WriteMemoryOperation::take_event(const ChannelEvent &event)
{
    Operation::take_event(event);
    if (event.kind != ChannelEvent::Receive || event.progress_text)
        return;
    for (const QString &line : memory_commands::reply_lines(event.text)) {
        const server_dialect::Line read = server_dialect::classify(line);
        if (read.failure == server_dialect::Failure::WriteRefused && read.address) {
            // Both lists grow together, so the refusal text and the address at the same index
            // belong to one byte.
            refusals.append(line);
            refused.append(*read.address);
        }
    }
}

void WriteMemoryOperation::command_done()
{
    // A refused byte counts as done too, since its command was answered; the failure shows only in
    // conclude.
    ++done;
    report_progress({Phase::Write, done, writes.size(), done});
}

OperationResult WriteMemoryOperation::conclude()
{
    if (refusals.isEmpty())
        return OperationResult::succeeded();
    QString message = refusals.first();
    if (refusals.size() > 1)
        message += QStringLiteral(" (and %1 more)").arg(refusals.size() - 1);
    return OperationResult::failed(message);
}
