#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Replaces a file's contents as one step. The new bytes go into a temporary file in the same
// folder; every write is checked, the file is synced, and only then is it renamed over the
// target. On any failure the temporary file is removed and the target stays as it was: a
// full disk never leaves a truncated or empty file where a good one was. An existing target
// keeps its permission bits; a link is followed to the file it names. A FIFO or a character
// device is written into in place, never replaced (a FIFO that nobody reads fails with
// ENXIO instead of waiting); a folder (EISDIR), a block device or a socket (ENOTSUP) is
// refused. `error`, when given, receives the errno of the step that failed.
bool replace_file(const std::string &path, const char *data, std::size_t size,
                  int *error = nullptr);

// The same with the contents of another file, read in pieces.
bool replace_file_with_copy(const std::string &source, const std::string &target,
                            int *error = nullptr);

// True for the errors of a write that ran out of room or failed on the device, as opposed to
// a file that could not be created at all.
bool is_write_error(int error);

} // namespace platform
