#pragma once

#include <string>

namespace platform {

// Waits until the file's data and size are on the device (fsync). False when the file
// cannot be opened or the device reports an error.
bool sync_file(const std::string &path);

// The same for a folder's entries, so that created, renamed and deleted names are on the
// device too. A file system that cannot sync folders counts as done.
bool sync_directory(const std::string &path);

} // namespace platform
