#pragma once

#include <cstddef>

namespace platform {

// Puts the null device on standard input, output and error where they are closed, so that no
// file or socket opened later lands on them. True when standard output was closed.
bool reserve_standard_descriptors();

// Writes all `size` bytes to the descriptor `fd`, waiting while it is full (standard output may
// have been left non-blocking by whoever shares it). False on the first failed write, with its
// errno in `error` (ENOSPC when nothing more is taken).
bool write_whole(int fd, const char *data, std::size_t size, int &error);

} // namespace platform
