#include "platform/writable_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool folder_is_writable(const std::string &folder)
{
    if (folder.empty())
        return false;
    const std::string stem = folder + "/.qz-vade32-write-test-" + std::to_string(::getpid());
    // A name left by a process of the same id in another namespace is passed over.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string probe = stem + "-" + std::to_string(attempt);
        const int fd =
            ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // Settings are replaced by a rename, which needs the same right as removing.
            return ::unlink(probe.c_str()) == 0;
        }
        if (errno != EEXIST && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace platform
