#pragma once

#include <QMetaType>
#include <QString>

// One thing worth telling the user: a severity and a text. How it looks (colour, time stamp)
// is the front end's business.
struct LogEntry {
    // Trace: the server's script trace ("in procedure 'program'", "at file ..."): kept in the
    // log for whoever digs, shown subdued; the result line says what happened.
    enum Severity { Plain, Success, Error, Trace };
    Severity severity = Plain;
    QString text;
};

// A text as the log shows it: each line longer than 500 characters is cut there and ends in
// "…". A log that lays out a line of megabytes freezes the window for minutes.
inline QString log_text(const QString &text)
{
    constexpr int longest_line = 500;
    if (text.size() <= longest_line)
        return text;
    QString shown;
    int start = 0;
    while (start <= text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (start > 0)
            shown += QLatin1Char('\n');
        if (end - start > longest_line)
            shown += text.mid(start, longest_line) + QChar(0x2026);
        else
            shown += text.mid(start, end - start);
        start = end + 1;
    }
    return shown;
}

inline bool operator==(const LogEntry &a, const LogEntry &b)
{
    return a.severity == b.severity && a.text == b.text;
}

Q_DECLARE_METATYPE(LogEntry)
