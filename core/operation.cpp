#include "core/operation.h"

Operation::Operation(QObject *parent) : QObject(parent) {}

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
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
}

void Operation::finish(const OperationResult &result)
{
    if (has_finished)
        return;
    has_finished = true;
    final_result = result;
    emit finished(result);
}

void Operation::log_reply(const QVector<LogEntry> &entries)
{
    for (const LogEntry &entry : entries)
        emit reply_logged(entry);
}
