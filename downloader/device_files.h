#pragma once

#include <QStringList>

// Copies `source` over `target`. Paths that name the same file count as done without a
// copy. The copy goes into a temporary file beside the target, is synced, and replaces the
// target only when complete, so a failed copy leaves the old target as it was. False when
// the source is missing or unreadable, when the target exists and `replace` is false, or
// when the copy could not be completed.
bool copy_file_replacing(const QString &source, const QString &target, bool replace);

// Syncs each file and then the folder (fsync) so that everything written to a removable
// drive is on it before the user pulls it out. Missing files are skipped.
bool flush_device_files(const QStringList &files, const QString &folder);
