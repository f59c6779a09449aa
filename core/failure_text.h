#pragma once

#include "core/operation.h"
#include "platform/usb_probes.h"
#include "server/openocd_launch.h"

#include <QString>
#include <QStringList>

#include <vector>

// The one text a failed operation ends with: what happened, in the user's words, and what to do
// next. Made here once, so that the window's result line and qzvade's final message say the
// same; the server's own lines stay in the log.
namespace failure_text {

// The text for `result` of the operation named `operation` ("program", "read"), whose server
// lines were `lines`; a successful result comes back as it was.
OperationResult explained(const QString &operation, const OperationResult &result,
                          const QStringList &lines);

// Why a debug server ended before its command channel opened, from its error lines: a probe
// not found, a target that does not answer, a command port another program holds, or else
// the lines themselves.
QString connect_failure(const QStringList &server_errors);

// The same for a server started as `launch` says, with the probes attached in view: when it
// found no probe because the one it was to open is attached but this user may not open it,
// that is the reason given.
QString connect_failure(const QStringList &server_errors, const ServerLaunch &launch);

// The probe a start for `driver` found none of, when it is attached but not accessible: the
// one with `serial`, or with none chosen, the first of the driver's when none of them is
// accessible. Null when the reason lies elsewhere.
const platform::UsbProbe *inaccessible_probe(const std::vector<platform::UsbProbe> &attached,
                                             const QString &driver, const QString &serial);

// "probe SERIAL found but not accessible: ..." with the next step.
QString inaccessible_probe_text(const platform::UsbProbe &probe);

// "verify failed at 0x08000010: read 0xff, expected 0x00" from the first of the server's
// "diff N address ... Was ... instead of ..." lines; empty when there is none.
QString first_difference(const QStringList &lines);

// The same text for a byte the core compared itself (a read-back verify); a result with this
// text keeps it as it is.
QString difference(quint32 address, quint8 read, quint8 expected);

// True for the server's "couldn't bind telnet to socket on port 4444: Address already in use".
bool is_busy_port(const QString &line);

// True for the lines of a lost probe ("CMSIS-DAP command CMD_CONNECT failed.", "error writing
// data: No such device").
bool is_probe_lost(const QString &line);

} // namespace failure_text
