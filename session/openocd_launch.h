#pragma once

#include "settings/debugger_settings.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the debug server lies beside the tool and how it is started.
namespace openocd_launch {

QString program_path(const QString &app_dir);
QString working_directory(const QString &app_dir);
QString config_script_path(const QString &app_dir);

// "adapter speed 100": no line end, the server's scripts source it as it is.
QByteArray config_script(const DebuggerSettings &settings);
QStringList arguments(const DebuggerSettings &settings);

// Replaces config.tcl whole; false when it could not be written, the old file then left as
// it was.
bool write_config_script(const QString &path, const QByteArray &script);
// The console line that reports a config.tcl that could not be written, in the server's own
// error form so that it is shown like the server's errors.
QString config_script_failure(const QString &path);

// The server's environment: this process's, plus the mark that names this instance of the
// tool as the server's owner, so that no other live instance stops it.
QProcessEnvironment server_environment();

// One chunk of console output as it is forwarded: everything from the first zero byte on is
// dropped, the rest decoded as UTF-8.
QString console_text(const QByteArray &chunk);

} // namespace openocd_launch
