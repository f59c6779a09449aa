#pragma once

#include <QString>

// The folder File > Open and Save As used last, so that the next dialog starts there; kept in
// the settings file ("[files]", key "folder") beside the other sections. Only an absolute
// path without control characters is read or written; anything else reads as none (empty)
// and is not stored (false).
QString read_file_folder(const QString &settings_path);
bool write_file_folder(const QString &folder, const QString &settings_path);
