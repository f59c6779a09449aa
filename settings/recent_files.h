#pragma once

#include "settings/debugger_settings.h"

#include <QString>
#include <QStringList>

// The images opened last, most recent first, kept in their own section of the settings file
// ("[recent]", keys "file1" to "file8"), apart from the adapter's settings.
constexpr int recent_files_limit = 8;

// Only an absolute path without control characters is taken from the file, each once, and
// no more than the limit; other keys of the section are ignored. A missing file gives none.
QStringList read_recent_files(const QString &path = settings_file_path());

// Replaces the section with `files`; the rest of the settings file stays. False when the
// file could not be written.
bool write_recent_files(const QStringList &files, const QString &path = settings_file_path());

// `files` with `image` moved to the front (or added there), cut to the limit.
QStringList with_recent_file(const QStringList &files, const QString &image);

// Whether a text may stand in the list: an absolute path without control characters.
bool is_recent_file_entry(const QString &text);
