#include "settings/view_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace {
const QString flash_image_key = QStringLiteral("view/flash_image");
} // namespace

bool read_flash_image_view(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    const QSettings file(path, QSettings::IniFormat);
    return file.value(flash_image_key, false).toString() == QLatin1String("true");
}

void write_flash_image_view(bool flash_image, const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    file.setValue(flash_image_key, flash_image ? QStringLiteral("true") : QStringLiteral("false"));
}
