#pragma once

#include "platform/removable_drives.h"

#include <QStringList>

// Where the scan looks: QZ_SYSFS_ROOT (default "/sys") and QZ_MOUNTINFO (default
// "/proc/self/mountinfo"), so that a fake downloader can be laid out in a folder.
platform::RemovableScanRoots downloader_scan_roots();
QString downloader_mountinfo_path();

// Appends the mount point of every mounted volume of a removable device that identifies as
// the downloader, in device-name order. False as soon as a removable device cannot be
// examined; `drives` then holds only the matches before it and is not to be used.
bool scan_downloader_drives(QStringList &drives);
bool scan_downloader_drives(QStringList &drives, const platform::RemovableScanRoots &roots);
