#include "downloader/device_files.h"

#include "platform/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool same_file(const QString &a, const QString &b)
{
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString canonical_a = QFileInfo(a).canonicalFilePath();
    return !canonical_a.isEmpty() && canonical_a == QFileInfo(b).canonicalFilePath();
}

} // namespace

bool copy_file_replacing(const QString &source, const QString &target, bool replace)
{
    if (same_file(source, target))
        return true;
    if (!QFileInfo::exists(source))
        return false;
    if (QFileInfo::exists(target) && !replace)
        return false;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes a temporary file in the target's folder, syncs it and renames it over
    // the target on commit; until then the old target stays whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 count = in.read(buffer, sizeof buffer);
        if (count < 0) {
            out.cancelWriting();
            break;
        }
        if (count == 0)
            break;
        if (out.write(buffer, count) != count) {
            out.cancelWriting();
            break;
        }
    }
    return out.commit();
}

bool flush_device_files(const QStringList &files, const QString &folder)
{
    bool flushed = true;
    for (const QString &file : files)
        if (QFileInfo::exists(file))
            flushed &= platform::sync_file(QFile::encodeName(file).toStdString());
    flushed &= platform::sync_directory(QFile::encodeName(folder).toStdString());
    return flushed;
}
