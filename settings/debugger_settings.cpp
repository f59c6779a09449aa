#include "settings/debugger_settings.h"

#include "platform/executable_directory.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QString driver_key = QStringLiteral("config/driver");
const QString speed_key = QStringLiteral("config/speed");
} // namespace

QString app_directory() { return QString::fromStdString(platform::executable_directory()); }

QString settings_file_path() { return app_directory() + QStringLiteral("/QZ-Vade32.ini"); }

DebuggerSettings read_debugger_settings(const QString &path)
{
    DebuggerSettings settings{default_driver, default_speed};
    if (!QFileInfo::exists(path))
        return settings;
    const QSettings file(path, QSettings::IniFormat);
    settings.driver = file.value(driver_key, default_driver).toString();
    settings.speed = file.value(speed_key, default_speed).toString();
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
    return checked;
}

void write_debugger_settings(const DebuggerSettings &settings, const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    file.setValue(driver_key, settings.driver);
    file.setValue(speed_key, settings.speed);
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
