#pragma once

#include "settings/debugger_settings.h"

#include <QByteArray>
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

// One chunk of console output as it is forwarded: everything from the first zero byte on is
// dropped, the rest decoded as UTF-8.
QString console_text(const QByteArray &chunk);

} // namespace openocd_launch
