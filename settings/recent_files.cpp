#include "settings/recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString recent_group = QStringLiteral("recent");

QString &store_override()
{
    static QString path;
    return path;
}

QString entry_key(int index)
{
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
    if (!QFileInfo::exists(path))
        return files;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(recent_group);
    for (int i = 0; i < recent_files_limit; ++i) {
        const QVariant value = settings.value(entry_key(i));
        // A list (an unquoted comma in the file) is not a path.
        if (value.userType() != QMetaType::QString)
            continue;
        const QString file = QDir::cleanPath(value.toString());
        if (is_recent_file_entry(file) && !files.contains(file))
            files.append(file);
    }
    return files;
}

bool write_recent_files(const QStringList &files, const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.remove(recent_group);
    settings.beginGroup(recent_group);
    for (int i = 0; i < files.size() && i < recent_files_limit; ++i)
        settings.setValue(entry_key(i), files[i]);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QStringList with_recent_file(const QStringList &files, const QString &image)
{
    const QString entry = QDir::cleanPath(image);
    QStringList result{entry};
    for (const QString &file : files)
        if (file != entry && result.size() < recent_files_limit)
            result.append(file);
    return result;
}

QString recent_files_store()
{
    return store_override().isEmpty() ? settings_file_path() : store_override();
}

QString set_recent_files_store(const QString &path)
{
    const QString previous = store_override();
    store_override() = path;
    return previous;
}
