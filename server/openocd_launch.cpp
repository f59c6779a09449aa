/*
 * Puts together what a run of the debug server needs, as plain data: program, folder, arguments,
 * environment and the speed setting. No process is started here, and write_config_script alone
 * touches a file. Both launch builders take their scripts and serial from scripts_with_serial and
 * append connect_arguments last; they differ in whether the speed travels in a script file or on
 * the command line. Since the server handles its arguments in turn, their order is part of the
 * result.
 */
#include "server/openocd_launch.h"

#include "platform/file_replace.h"
#include "platform/process_kill.h"
#include "settings/probe_settings.h"

#include <QFile>

namespace openocd_launch {

QString program_path(const QString &app_dir)
{
#ifdef Q_OS_WIN
    return app_dir + QStringLiteral("/openocd/bin/openocd.exe");
#else
    return app_dir + QStringLiteral("/openocd/bin/openocd");
#endif
}

QString working_directory(const QString &app_dir)
{
    return app_dir + QStringLiteral("/openocd/bin");
}

QString config_script_path(const QString &app_dir)
{
    return app_dir + QStringLiteral("/openocd/share/openocd/scripts/config.tcl");
}

QByteArray config_script(const DebuggerSettings &settings)
{
    return (QStringLiteral("adapter speed ") + settings.speed).toLocal8Bit();
}

namespace {

// The interface script, the probe's serial if one is chosen, then the target script: the
// probe is picked before the target script makes the adapter look for one.
QStringList scripts_with_serial(const DebuggerSettings &settings, const QString &serial)
{
    const QStringList scripts = arguments(settings);
    // The serial becomes part of a command text that the server interprets, so one that fails this
    // test is left out altogether rather than quoted.
    if (!is_plain_serial(serial))
        return scripts;
    // Relies on arguments() giving two pairs, interface first: mid(0, 2) is the interface's "-f"
    // and file, mid(2) the target's. Any entry added in front there would move this cut.
    return scripts.mid(0, 2) +
           QStringList{QStringLiteral("-c"), QStringLiteral("adapter serial ") + serial} +
           scripts.mid(2);
}

} // namespace

QStringList arguments(const DebuggerSettings &settings)
{
    return {QStringLiteral("-f"),
            QStringLiteral("interface/") + settings.driver + QStringLiteral(".cfg"),
            QStringLiteral("-f"), QStringLiteral("target/qz32f030.cfg")};
}

QStringList connect_arguments(const DebuggerSettings &settings)
{
    if (settings.connect != connect_under_reset)
        return {};
    return {QStringLiteral("-c"),
            QStringLiteral("reset_config srst_only srst_nogate connect_assert_srst")};
}

bool write_config_script(const QString &path, const QByteArray &script)
{
    return platform::replace_file(QFile::encodeName(path).toStdString(), script.constData(),
                                  std::size_t(script.size()));
}

QString config_script_failure(const QString &path)
{
    return QStringLiteral("Error: couldn't write %1, the adapter speed was not set\n").arg(path);
}

QProcessEnvironment server_environment()
{
    // A QProcess given an environment uses it in place of the inherited one, so this starts from a
    // full copy; otherwise the server would run without PATH and the like. The insert also
    // replaces a mark inherited from a parent process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromStdString(platform::owner_mark_variable),
                       QString::fromStdString(platform::owner_mark()));
    return environment;
}

ServerLaunch window_launch(const QString &app_dir, const DebuggerSettings &settings,
                           const QString &serial, const QString &user_scripts)
{
    ServerLaunch launch;
    launch.program = program_path(app_dir);
    launch.working_directory = working_directory(app_dir);
    // The folder is an argument of its own, so a path with blanks needs no quotes.
    if (!user_scripts.isEmpty())
        launch.arguments << QStringLiteral("-s") << user_scripts;
    launch.arguments += scripts_with_serial(settings, serial) + connect_arguments(settings);
    launch.speed_script_path = user_scripts.isEmpty()
                                   ? config_script_path(app_dir)
                                   : user_scripts + QStringLiteral("/config.tcl");
    launch.search_first = user_scripts;
    launch.speed_script = config_script(settings);
    launch.end_stale_server = true;
    launch.settings = settings;
    // Records the serial under the same test that put it on the command line, so the field and the
    // arguments agree on which probe was asked for.
    launch.serial = is_plain_serial(serial) ? serial : QString();
    return launch;
}

ServerLaunch own_server_launch(const QString &program, const DebuggerSettings &settings,
                               quint16 telnet_port, const QString &serial)
{
    ServerLaunch launch;
    launch.program = program;
    const int slash = program.lastIndexOf(QLatin1Char('/'));
    launch.working_directory = slash > 0 ? program.left(slash) : QStringLiteral(".");
    launch.arguments = scripts_with_serial(settings, serial);
    // The -c commands run after the scripts, so this speed wins over config.tcl's.
    launch.arguments << QStringLiteral("-c") << QStringLiteral("adapter speed ") + settings.speed
                     << QStringLiteral("-c") << QStringLiteral("telnet_port %1").arg(telnet_port)
                     << QStringLiteral("-c") << QStringLiteral("gdb_port disabled")
                     << QStringLiteral("-c") << QStringLiteral("tcl_port disabled");
    launch.arguments += connect_arguments(settings);
    launch.settings = settings;
    launch.serial = is_plain_serial(serial) ? serial : QString();
    return launch;
}

QString console_text(const QByteArray &chunk)
{
    // indexOf gives -1 when there is no zero byte, and the whole chunk is then decoded. "ab", a
    // zero byte and "cd" give 2 and so "ab".
    const int zero = chunk.indexOf('\0');
    return QString::fromUtf8(chunk.constData(), zero < 0 ? chunk.size() : zero);
}

} // namespace openocd_launch
