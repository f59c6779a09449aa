/*
 * Converts between Qt strings and the platform layer's byte strings: paths in the file system's
 * encoding, everything else in UTF-8.
 */
#include "downloader/profile_file.h"

#include "platform/private_profile.h"

#include <QFile>

QString read_profile_string(const QString &file, const QString &section, const QString &key,
                            int length)
{
    // A negative length becomes 0 first, as the cast to the unsigned size would turn it into a
    // huge limit.
    const std::string value = platform::read_private_profile_string(
        QFile::encodeName(file).toStdString(), section.toUtf8().toStdString(),
        key.toUtf8().toStdString(), static_cast<std::size_t>(qMax(length, 0)));
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

bool write_profile_string(const QString &file, const QString &section, const QString &key,
                          const QString &value)
{
    return platform::write_private_profile_string(
        QFile::encodeName(file).toStdString(), section.toUtf8().toStdString(),
        key.toUtf8().toStdString(), value.toUtf8().toStdString());
}
