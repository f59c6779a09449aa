/*
 * Flushes a file or folder to the device by opening it read-only and running fsync on the
 * descriptor, which sync_opened also closes.
 */
#include "platform/file_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool sync_opened(int fd, bool tolerate_unsupported)
{
    // A failed open arrives here as -1.
    if (fd < 0)
        return false;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Worked out before close, which may change errno.
    const bool unsupported = result != 0 && (errno == EINVAL || errno == EROFS);
    ::close(fd);
    return result == 0 || (tolerate_unsupported && unsupported);
}

} // namespace

bool sync_file(const std::string &path)
{
    return sync_opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), false);
}

bool sync_directory(const std::string &path)
{
    return sync_opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), true);
}

} // namespace platform
