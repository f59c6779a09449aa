#include "platform/mount_table_watch.h"

namespace platform {

// Windows has no mount table to poll: drives come and go as device-change messages, which
// the downloader's watcher takes from the window system's event stream instead.

bool mount_table_signals_changes(const std::string &)
{
    return false;
}

int open_mount_table_watch(const std::string &)
{
    return -1;
}

void close_mount_table_watch(int) {}

} // namespace platform
