/*
 * Finds the downloader's mounted drives: the roots come from the environment, the platform layer
 * lists the removable volumes, and the identity check picks the matches.
 */
#include "downloader/drive_scan.h"

#include "downloader/drive_identity.h"

#include <QFile>

QString downloader_mountinfo_path()
{
#ifdef Q_OS_WIN
    // Windows has no mount table; the empty path stands for its logical drives.
    return qEnvironmentVariable("QZ_MOUNTINFO");
#else
    return qEnvironmentVariable("QZ_MOUNTINFO", QStringLiteral("/proc/self/mountinfo"));
#endif
}

platform::RemovableScanRoots downloader_scan_roots()
{
    // The default applies only while the variable is unset; one set to empty text gives an empty
    // root.
    const QString sysfs = qEnvironmentVariable("QZ_SYSFS_ROOT", QStringLiteral("/sys"));
    return {QFile::encodeName(sysfs).toStdString(),
            QFile::encodeName(downloader_mountinfo_path()).toStdString()};
}

bool scan_downloader_drives(QStringList &drives)
{
    return scan_downloader_drives(drives, downloader_scan_roots());
}

bool scan_downloader_drives(QStringList &drives, const platform::RemovableScanRoots &roots)
{
    std::vector<platform::RemovableVolume> volumes;
    const bool complete = platform::list_removable_volumes(roots, volumes);
    // Matches are appended even after an incomplete listing, and `drives` is not cleared first.
    for (const auto &volume : volumes) {
        if (is_downloader_identity(QByteArray::fromStdString(volume.vendor),
                                   QByteArray::fromStdString(volume.product)))
            drives.append(QFile::decodeName(QByteArray::fromStdString(volume.mount_point)));
    }
    return complete;
}
