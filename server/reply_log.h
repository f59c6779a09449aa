#pragma once

#include "server/log_entry.h"

#include <QString>
#include <QVector>

// What the log makes of one reply from the command channel, decided by the reply and the
// command it answers.
namespace reply_log {

enum class Route {
    Disconnect,  // the probe failed: the session ends, nothing is logged
    RenderLines, // run control and flash: log line by line
    MemoryRead,  // the reply to "mdb"
    MemoryWrite, // the reply to "mwb"
    LogPlain,    // anything else: one plain entry, as received
};

// The texts with which the server says that the probe stopped answering.
bool is_adapter_failure(const QString &reply);

Route route(const QString &command, const QString &reply);

// What the log shows of one reply to `command`: nothing for a lost probe or a memory read,
// the kept lines of a run-control or flash reply, the echoes (green) and refusals (red) of
// a memory write, and anything else as one plain entry, as received.
QVector<LogEntry> reply_log(const QString &command, const QString &reply);

// Log entries of a run-control or flash reply, one per kept line, marked where it tells the
// outcome of a verify; command echoes and the target table's heading and rule are dropped.
QVector<LogEntry> render_lines(const QString &reply);

} // namespace reply_log
