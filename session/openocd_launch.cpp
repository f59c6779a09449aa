/*
 * Prepares what is needed to start the debug server and read its console, with all paths derived
 * from the given app_dir. The driver travels in the command line but the speed in config.tcl, so
 * the script has to be written before the server starts. The functions keep no state between
 * calls.
 */
#include "session/openocd_launch.h"

#include "platform/file_replace.h"
#include "platform/process_kill.h"

#include <QFile>

namespace openocd_launch {

QString program_path(const QString &app_dir)
{
    return app_dir + QStringLiteral("/openocd/bin/openocd");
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
    // The speed goes in as given, as the driver does in arguments(), so pass settings already
    // checked by launch_settings.
    return (QStringLiteral("adapter speed ") + settings.speed).toLocal8Bit();
}

QStringList arguments(const DebuggerSettings &settings)
{
    return {QStringLiteral("-f"),
            QStringLiteral("interface/") + settings.driver + QStringLiteral(".cfg"),
            QStringLiteral("-f"), QStringLiteral("target/qz32f030.cfg")};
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert() replaces a mark inherited from this process's own environment.
    environment.insert(QString::fromStdString(platform::owner_mark_variable),
                       QString::fromStdString(platform::owner_mark()));
    return environment;
}

QString console_text(const QByteArray &chunk)
{
    // "ab\0cd" gives "ab"; a chunk that starts with a zero byte gives an empty text.
    const int zero = chunk.indexOf('\0');
    return QString::fromUtf8(chunk.constData(), zero < 0 ? chunk.size() : zero);
}

} // namespace openocd_launch
