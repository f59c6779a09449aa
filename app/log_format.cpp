/*
 * Builds the HTML of the log pane: one function colours a message by its severity, the other puts
 * a time stamp before it and wraps both in a div.
 */
#include "app/log_format.h"

QString format_log_entry(const QDateTime &when, const QString &message)
{
    return QStringLiteral("<div>") + when.toString(QStringLiteral("MM-dd hh:mm:ss.zzz")) +
           QLatin1Char(' ') + message + QStringLiteral("</div>");
}

QString format_log_message(const LogEntry &entry)
{
    switch (entry.severity) {
    case LogEntry::Error:
        // The text goes in as HTML, so callers escape plain text beforehand.
        return QStringLiteral("<font color='red'>") + entry.text + QStringLiteral("</font>");
    case LogEntry::Success:
        return QStringLiteral("<font color='green'>") + entry.text + QStringLiteral("</font>");
    case LogEntry::Trace:
        return QStringLiteral("<font color='grey'>") + entry.text + QStringLiteral("</font>");
    case LogEntry::Plain:
        break;
    }
    return entry.text;
}
