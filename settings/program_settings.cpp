/*
 * Keeps one yes-or-no choice in the settings file as the word "true" or "false".
 */
#include "settings/program_settings.h"

#include "settings/settings_file.h"

namespace {
const QString program_section = QStringLiteral("program");
const QString skip_unchanged_key = QStringLiteral("skip_unchanged");
} // namespace

bool read_skip_unchanged(const QString &path)
{
    // Only the exact text "true" counts; a missing key, "True" or "1" reads as false, so the chip
    // is written.
    return read_settings_value(path, program_section, skip_unchanged_key) == QLatin1String("true");
}

void write_skip_unchanged(bool skip_unchanged, const QString &path)
{
    write_settings_values(
        path, program_section,
        {{skip_unchanged_key, skip_unchanged ? QStringLiteral("true") : QStringLiteral("false")}});
}
