/*
 * Turns raw driver and speed settings into status bar wording, passing unrecognised texts through
 * unchanged instead of failing.
 */
#include "settings/adapter_text.h"

#include <QRegularExpression>

QString driver_display_name(const QString &driver)
{
    if (driver == QLatin1String("cmsis-dap"))
        return QStringLiteral("CMSIS-DAP");
    if (driver == QLatin1String("jlink"))
        return QStringLiteral("J-Link");
    return driver;
}

QString speed_display_text(const QString &speed_khz)
{
    // Nine digits at most, since 999999999 still fits an int while a longer number could overflow
    // and convert to 0.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(speed_khz).hasMatch())
        return speed_khz;
    const int khz = speed_khz.toInt();
    if (khz < 1000)
        return QStringLiteral("%1 kHz").arg(khz);
    // Nine significant digits hold every accepted value exactly, and 'g' drops trailing zeros:
    // 1500 gives "1.5", 1000 gives "1".
    return QStringLiteral("%1 MHz").arg(QString::number(khz / 1000.0, 'g', 9));
}

QString connection_status_text(bool connected, const QString &driver, const QString &speed_khz,
                               const QString &serial)
{
    if (!connected)
        return QStringLiteral("Not connected");
    // Both texts are filled in by one arg() call, so a "%2" inside a driver name is not taken for
    // a placeholder.
    QString text = QStringLiteral("Connected: %1, %2")
                       .arg(driver_display_name(driver), speed_display_text(speed_khz));
    if (!serial.isEmpty())
        text += QStringLiteral(", probe ") + serial;
    return text;
}

QString remote_connection_status_text(const QString &remote)
{
    return QStringLiteral("Connected: debug server at ") + remote;
}
