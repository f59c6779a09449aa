#include "downloader/device_files.h"

#include "platform/file_replace.h"
#include "platform/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    // Into a file beside the target, synced and renamed over it only when complete: until
    // then the old target stays whole, and a copy that runs out of room leaves no trace.
    return platform::replace_file_with_copy(QFile::encodeName(source).toStdString(),
                                            QFile::encodeName(target).toStdString());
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
