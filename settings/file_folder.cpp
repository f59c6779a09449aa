/*
 * Stores and reads back one folder path, applying the recent-file rule in both directions so that
 * a hand-edited entry is checked too.
 */
#include "settings/file_folder.h"

#include "settings/recent_files.h"
#include "settings/settings_file.h"

#include <QDir>

namespace {
const QString files_section = QStringLiteral("files");
const QString folder_key = QStringLiteral("folder");
} // namespace

QString read_file_folder(const QString &settings_path)
{
    const QString folder = read_settings_value(settings_path, files_section, folder_key);
    // Cleaning gives each folder one spelling: "/a/b/../c/" becomes "/a/c".
    return is_recent_file_entry(folder) ? QDir::cleanPath(folder) : QString();
}

bool write_file_folder(const QString &folder, const QString &settings_path)
{
    // A line break in a name would split the key's line in two.
    if (!is_recent_file_entry(folder))
        return false;
    return write_settings_values(settings_path, files_section,
                                 {{folder_key, QDir::cleanPath(folder)}});
}
