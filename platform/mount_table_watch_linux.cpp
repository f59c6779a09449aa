/*
 * Recognises procfs by its file system type and manages the descriptor used for polling.
 */
#include "platform/mount_table_watch.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr long proc_super_magic = 0x9fa0;
}

bool mount_table_signals_changes(const std::string &path)
{
    struct statfs info {};
    // The type of f_type varies between architectures, hence the cast.
    return ::statfs(path.c_str(), &info) == 0 && static_cast<long>(info.f_type) == proc_super_magic;
}

int open_mount_table_watch(const std::string &path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

void close_mount_table_watch(int descriptor)
{
    // Accepts the -1 of a failed open.
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace platform
