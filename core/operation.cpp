#include "core/operation.h"

#include "core/failure_text.h"
#include "server/server_dialect.h"

#include <QtGlobal>

#include <climits>

namespace {

// Every command may take this long, whatever it moves: a reset, an erase, a slow target.
constexpr qint64 command_margin_ms = 30000;
// Clocks per byte moved, about five times what a transfer over SWD takes, so that a slow
// probe or a busy host never runs into the deadline.
constexpr qint64 clocks_per_byte = 64;
// The slowest clock the settings offer.
constexpr int slowest_khz = 5;
// More reply than any command of the tool gets; a server that floods lines is cut off here.
// Lines are counted too: a million one-letter lines cost more than their letters.
constexpr qint64 max_kept_chars = 4 * 1024 * 1024;
constexpr int max_kept_lines = 20000;

} // namespace

Operation::Operation(QObject *parent) : QObject(parent)
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        emit unanswered(OperationResult::connection_lost(
            QStringLiteral("the debug server did not answer within %1 s")
                .arg((command_deadline_ms() + 999) / 1000)));
    });
}

void Operation::set_adapter_khz(int khz)
{
    adapter_khz = khz;
}

QString Operation::start_next_command()
{
    const QString command = next_command();
    if (command.isEmpty())
        deadline.stop();
    else
        deadline.start(int(qMin<qint64>(command_deadline_ms(), INT_MAX)));
    return command;
}

void Operation::end_command()
{
    deadline.stop();
    command_done();
}

qint64 Operation::command_deadline_ms() const
{
    const qint64 khz = adapter_khz > 0 ? adapter_khz : slowest_khz;
    // bytes * clocks per byte / (khz * 1000) s, in ms
    return command_margin_ms + qMax<qint64>(command_link_bytes(), 0) * clocks_per_byte / khz;
}

void Operation::take_event(const ChannelEvent &event)
{
    if (event.kind == ChannelEvent::Receive && !event.progress_text)
        keep_line(event.text);
}

void Operation::keep_line(const QString &line)
{
    // A memory display arrives as one text of many lines.
    for (const QString &piece : line.split(QLatin1Char('\n'))) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty() || lines_cut)
            continue;
        kept_chars += trimmed.size();
        if (kept_chars > max_kept_chars || lines.size() >= max_kept_lines) {
            lines.append(QStringLiteral("\u2026 [further reply lines dropped]"));
            lines_cut = true;
            continue;
        }
        lines.append(trimmed);
    }
}

void Operation::report_progress(const OperationProgress &figures)
{
    using Step = OperationProgress::Step;
    if (open_phase && open_phase->phase != figures.phase)
        fail_open_phase();
    OperationProgress event = figures;
    event.step = open_phase ? Step::Progressed : Step::Started;
    // The step that completes an open phase is its Finished event; a phase that is complete
    // from its first figures starts and finishes at once.
    if (!open_phase || !event.is_complete())
        emit progress(event);
    if (!event.is_complete()) {
        open_phase = event;
        return;
    }
    open_phase.reset();
    event.step = Step::Finished;
    emit progress(event);
}

void Operation::fail_open_phase()
{
    if (!open_phase)
        return;
    OperationProgress event = *open_phase;
    open_phase.reset();
    event.step = OperationProgress::Step::Failed;
    emit progress(event);
}

void Operation::finish(const OperationResult &result)
{
    if (has_finished)
        return;
    has_finished = true;
    deadline.stop();
    // Whoever draws a phase hears of its end before the operation's.
    fail_open_phase();
    // However it ended (its own verdict, or the session's when the server went), a failure
    // carries the one text both front ends show.
    final_result = failure_text::explained(name(), result, lines);
    emit finished(final_result);
}

void Operation::log_reply(const QVector<LogEntry> &entries)
{
    if (!logs_reply())
        return;
    for (LogEntry entry : entries) {
        // The server's script trace stays for whoever digs, subdued; its failure lines keep
        // their red, and the one result line made from them comes last.
        if (entry.severity != LogEntry::Error &&
            server_dialect::is_trace(server_dialect::classify(entry.text)))
            entry.severity = LogEntry::Trace;
        emit reply_logged(entry);
    }
}
