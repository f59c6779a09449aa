#pragma once

#include "session/log_entry.h"

#include <QString>
#include <QVector>

// What one line of the debug server's console output asks the session to do.
struct ConsoleAction {
    enum Kind { Log, OpenChannel };
    Kind kind;
    LogEntry entry; // Log: what to tell the user
};

// Recognises the console lines the tool reacts to in one chunk of output. Each chunk stands
// alone: a line split across two chunks is tested as two fragments.
QVector<ConsoleAction> recognise_console_chunk(const QString &text);
