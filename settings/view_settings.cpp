/*
 * Keeps one flag as the text true or false under a single settings key.
 */
#include "settings/view_settings.h"

#include "settings/settings_file.h"

namespace {
const QString view_section = QStringLiteral("view");
const QString flash_image_key = QStringLiteral("flash_image");
} // namespace

bool read_flash_image_view(const QString &path)
{
    // The match is exact: a missing key, "TRUE" or "1" all read as false.
    return read_settings_value(path, view_section, flash_image_key) == QLatin1String("true");
}

void write_flash_image_view(bool flash_image, const QString &path)
{
    write_settings_values(
        path, view_section,
        {{flash_image_key, flash_image ? QStringLiteral("true") : QStringLiteral("false")}});
}
