/*
 * Keeps one probe serial in the settings file and applies the same plain-text test when reading as
 * when writing.
 */
#include "settings/probe_settings.h"

#include "settings/settings_file.h"

#include <QRegularExpression>

namespace {
const QString probe_section = QStringLiteral("probe");
const QString serial_key = QStringLiteral("serial");
} // namespace

bool is_plain_serial(const QString &serial)
{
    static const QRegularExpression serial_form(QStringLiteral("^[A-Za-z0-9._:+-]+$"));
    return serial_form.match(serial).hasMatch();
}

QString read_probe_serial(const QString &path)
{
    const QString serial = read_settings_value(path, probe_section, serial_key);
    return is_plain_serial(serial) ? serial : QString();
}

bool write_probe_serial(const QString &serial, const QString &path)
{
    // The pattern needs at least one character, so the empty text, meaning any probe, has to be
    // let through separately.
    if (!serial.isEmpty() && !is_plain_serial(serial))
        return false;
    return write_settings_values(path, probe_section, {{serial_key, serial}});
}
