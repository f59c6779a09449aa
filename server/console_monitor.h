#pragma once

#include "server/log_entry.h"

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

// The probe's serial number from upstream's CMSIS-DAP line "Info : Using CMSIS-DAPv2 interface
// with VID:PID=0xc251:0xf001, serial=ABC" (v1 alike); empty for any other line.
QString probe_serial_in_console_line(const QString &line);
