#pragma once

#include "settings/debugger_settings.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How one run of the debug server is started.
struct ServerLaunch {
    QString program;
    QString working_directory;
    QStringList arguments;
    QString speed_script_path; // written before the start when not empty
    QByteArray speed_script;
    QString search_first; // the tool's own scripts folder (-s), made when missing; or empty
    bool end_stale_server = false; // end a server left running from before, by name
    DebuggerSettings settings;     // the adapter driver and clock it is started with
    QString serial;                // the probe it opens; empty for any probe
};

// Where the debug server lies beside the tool and how it is started.
namespace openocd_launch {

QString program_path(const QString &app_dir);
QString working_directory(const QString &app_dir);
QString config_script_path(const QString &app_dir);

// "adapter speed 100": no line end, the server's scripts source it as it is.
QByteArray config_script(const DebuggerSettings &settings);
QStringList arguments(const DebuggerSettings &settings);
// Under reset: `-c "reset_config srst_only srst_nogate connect_assert_srst"`, so that the probe
// holds the chip's reset line while the server connects and firmware that turns the debug pins
// off has not run yet; nothing otherwise. It goes after every other argument, so that it wins
// over the scripts' own reset_config.
QStringList connect_arguments(const DebuggerSettings &settings);

// Replaces config.tcl whole; false when it could not be written, the old file then left as
// it was.
bool write_config_script(const QString &path, const QByteArray &script);
// The console line that reports a config.tcl that could not be written, in the server's own
// error form so that it is shown like the server's errors.
QString config_script_failure(const QString &path);

// The server's environment: this process's, plus the mark that names this instance of the
// tool as the server's owner, so that no other live instance stops it.
QProcessEnvironment server_environment();

// The window's run: the speed goes into the scripts' config.tcl, and a server left running
// is ended first. A `serial` picks the probe with that serial number. With `user_scripts`
// (tool_files::user_scripts_folder) config.tcl goes there instead, and the server is told to
// search that folder first (`-s` before the other arguments), so that it finds this config.tcl
// before the one among its own scripts.
ServerLaunch window_launch(const QString &app_dir, const DebuggerSettings &settings,
                           const QString &serial = QString(),
                           const QString &user_scripts = QString());

// A run of a server of one's own beside others: speed and command port on the command line,
// the gdb and tcl ports off, no shared file written and nothing ended. A `serial` picks the
// probe with that serial number.
//
// Either way a serial goes to the server as `-c "adapter serial SERIAL"`, one argument, only
// when it is plain (is_plain_serial); any other is left out and the server opens any probe.
ServerLaunch own_server_launch(const QString &program, const DebuggerSettings &settings,
                               quint16 telnet_port, const QString &serial = QString());

// One chunk of console output as it is forwarded: everything from the first zero byte on is
// dropped, the rest decoded as UTF-8.
QString console_text(const QByteArray &chunk);

} // namespace openocd_launch
