#pragma once

#include <QString>
#include <QStringList>

// What the main window does with one reply from the command channel, decided by the reply
// and the command in flight.
namespace reply_dispatch {

enum class Route {
    Disconnect,  // the probe failed: end the session, log nothing
    RenderLines, // run control and flash: log line by line
    MemoryRead,  // the reply to "mdb"
    MemoryWrite, // the reply to "mwb"
    LogPlain,    // anything else: one plain entry, as received
};

Route route(const QString &command, const QString &reply);

// Log entries of a run-control or flash reply, one per kept line, coloured where it tells
// the outcome of a verify; command echoes and the target table's heading and rule are dropped.
QStringList render_lines(const QString &reply);

} // namespace reply_dispatch
