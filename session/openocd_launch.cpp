#include "session/openocd_launch.h"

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
    return (QStringLiteral("adapter speed ") + settings.speed).toLocal8Bit();
}

QStringList arguments(const DebuggerSettings &settings)
{
    return {QStringLiteral("-f"),
            QStringLiteral("interface/") + settings.driver + QStringLiteral(".cfg"),
            QStringLiteral("-f"), QStringLiteral("target/qz32f030.cfg")};
}

QString console_text(const QByteArray &chunk)
{
    const int zero = chunk.indexOf('\0');
    return QString::fromUtf8(chunk.constData(), zero < 0 ? chunk.size() : zero);
}

} // namespace openocd_launch
