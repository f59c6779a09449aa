#pragma once

#include <string>

namespace platform {

// True when `path` is the kernel's mount table (a file of procfs), which flags every mount
// and unmount with POLLPRI; an ordinary file standing in for it does not.
bool mount_table_signals_changes(const std::string &path);

// A descriptor to poll for POLLPRI on the mount table; -1 when it cannot be opened. The
// kernel clears the flag as it reports it, so nothing has to be read after a change.
int open_mount_table_watch(const std::string &path);
void close_mount_table_watch(int descriptor);

} // namespace platform
