/*
 * Keeps a short list of image paths in numbered slots of the settings file. with_recent_file only
 * computes a new list; the caller passes it to write_recent_files to store it.
 */
#include "settings/recent_files.h"

#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString recent_group = QStringLiteral("recent");

QString entry_key(int index)
{
    // Slots count from 1 in the file: index 0 is "file1".
    return QStringLiteral("file%1").arg(index + 1);
}

} // namespace

bool is_recent_file_entry(const QString &text)
{
    if (text.isEmpty() || !QDir::isAbsolutePath(text))
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QStringList read_recent_files(const QString &path)
{
    QStringList files;
    for (int i = 0; i < recent_files_limit; ++i) {
        // Cleaned before the comparison, so "/a/./b" and "/a/b" count as one file. An empty slot
        // stays empty and is skipped, which closes gaps.
        const QString file = QDir::cleanPath(read_settings_value(path, recent_group, entry_key(i)));
        if (is_recent_file_entry(file) && !files.contains(file))
            files.append(file);
    }
    return files;
}

bool write_recent_files(const QStringList &files, const QString &path)
{
    // Every slot is written, so that entries beyond the new list's end are emptied.
    SettingsValues values;
    for (int i = 0; i < recent_files_limit; ++i)
        values.append({entry_key(i), i < files.size() ? files[i] : QString()});
    return write_settings_values(path, recent_group, values);
}

QStringList with_recent_file(const QStringList &files, const QString &image)
{
    const QString entry = QDir::cleanPath(image);
    // The image takes the first place before the limit is counted: added to eight other files, it
    // pushes out the last. Entries are compared as they stand, so `files` should hold cleaned
    // paths, as read_recent_files returns them.
    QStringList result{entry};
    for (const QString &file : files)
        if (file != entry && result.size() < recent_files_limit)
            result.append(file);
    return result;
}
