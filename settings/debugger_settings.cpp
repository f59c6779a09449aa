#include "settings/debugger_settings.h"

#include "platform/executable_directory.h"
#include "settings/settings_file.h"
#include "settings/tool_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString app_directory()
{
    return QString::fromStdString(platform::executable_directory());
}

QString settings_file_path()
{
    // A settings file of its own for a second set-up on one machine, and for each test.
    const QString chosen = qEnvironmentVariable("QZ_VADE32_SETTINGS");
    return chosen.isEmpty() ? tool_files::default_settings_file() : chosen;
}

DebuggerSettings read_debugger_settings(const QString &path)
{
    DebuggerSettings settings{default_driver, default_speed};
    if (!QFileInfo::exists(path))
        return settings;
    // The same rules as the writer below, so that what one writes the other reads at once.
    const auto stored = [&path](const char *key, const QString &fallback) {
        const QString value =
            read_settings_value(path, QStringLiteral("config"), QLatin1String(key));
        return value.isEmpty() ? fallback : value;
    };
    settings.driver = stored("driver", default_driver);
    settings.speed = stored("speed", default_speed);
    settings.connect = stored("connect", connect_normal);
    return settings;
}

DebuggerSettings launch_settings(const DebuggerSettings &stored)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    DebuggerSettings checked = stored;
    if (!driver_items().contains(checked.driver))
        checked.driver = default_driver;
    if (!digits.match(checked.speed).hasMatch())
        checked.speed = default_speed;
    if (!connect_items().contains(checked.connect))
        checked.connect = connect_normal;
    return checked;
}

namespace {

// Only the item texts are ever stored; they need none of the quoting that QSettings applies
// to other values, so the file reads the same through QSettings as through the reader above.
bool is_plain_value(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return plain.match(value).hasMatch();
}

} // namespace

bool write_debugger_settings(const DebuggerSettings &settings, const QString &path)
{
    if (!is_plain_value(settings.driver) || !is_plain_value(settings.speed) ||
        !is_plain_value(settings.connect))
        return false;
    return write_settings_values(path, QStringLiteral("config"),
                                 {{QStringLiteral("driver"), settings.driver},
                                  {QStringLiteral("speed"), settings.speed},
                                  {QStringLiteral("connect"), settings.connect}});
}

const QStringList &driver_items()
{
    static const QStringList items{QStringLiteral("cmsis-dap"), QStringLiteral("jlink")};
    return items;
}

const QStringList &clock_items()
{
    static const QStringList items{
        QStringLiteral("10MHz"),  QStringLiteral("5MHz"),   QStringLiteral("2MHz"),
        QStringLiteral("1MHz"),   QStringLiteral("500kHz"), QStringLiteral("200kHz"),
        QStringLiteral("100kHz"), QStringLiteral("50kHz"),  QStringLiteral("20kHz"),
        QStringLiteral("10kHz"),  QStringLiteral("5kHz")};
    return items;
}

const QStringList &connect_items()
{
    static const QStringList items{connect_normal, connect_under_reset};
    return items;
}

QString speed_text_to_khz(const QString &text)
{
    QString khz = text;
    khz.remove(QStringLiteral("kHz"));
    khz.replace(QStringLiteral("MHz"), QStringLiteral("000"));
    return khz;
}

QString khz_to_speed_text(const QString &khz)
{
    const int n = khz.toInt(); // not a number gives 0
    if (n < 1000)
        return QString::number(n) + QStringLiteral("kHz");
    return QString::number(n / 1000) + QStringLiteral("MHz");
}
