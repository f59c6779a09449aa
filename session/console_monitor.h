#pragma once

#include <QString>
#include <QVector>

// What one line of the debug server's console output asks the window to do.
struct ConsoleAction {
    enum Kind { Log, OpenChannel };
    Kind kind;
    QString log_entry; // Log: the entry as it goes to the log
};

// Recognises the console lines the tool reacts to in one chunk of output. Each chunk stands
// alone: a line split across two chunks is tested as two fragments.
QVector<ConsoleAction> recognise_console_chunk(const QString &text);
