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

inline bool operator==(const LogEntry &a, const LogEntry &b)
{
    return a.severity == b.severity && a.text == b.text;
}

Q_DECLARE_METATYPE(LogEntry)
