#include "settings/settings_file.h"

#include "platform/file_replace.h"
#include "platform/private_profile.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Long enough for any path the recent-files list keeps.
constexpr std::size_t value_buffer_size = 8192;
constexpr std::uint64_t max_settings_size = 1024 * 1024;

} // namespace

QString read_settings_value(const QString &path, const QString &section, const QString &key)
{
    return QString::fromStdString(platform::read_private_profile_string(
        QFile::encodeName(path).toStdString(), section.toStdString(), key.toStdString(),
        value_buffer_size));
}

bool write_settings_values(const QString &path, const QString &section,
                           const SettingsValues &values)
{
    // A new file starts with its section, so that its lines end as the first one does.
    std::string text;
    // Read as the reader reads it: only a regular file of sensible size, never waiting on a
    // FIFO. Anything else is left alone rather than replaced.
    switch (platform::read_regular_file(QFile::encodeName(path).toStdString(), text,
                                        max_settings_size)) {
    case platform::RegularRead::Ok:
        break;
    case platform::RegularRead::Missing:
        text = "[" + section.toStdString() + "]\n";
        // The first write of an installed copy makes the user's folder for it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        break;
    default:
        return false;
    }
    for (const auto &value : values)
        text = platform::profile_text_with_value(
            text, section.toStdString(), value.first.toStdString(), value.second.toStdString());
    return platform::replace_file(QFile::encodeName(path).toStdString(), text.data(), text.size());
}
