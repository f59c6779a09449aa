#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

OpenedFile open_regular_file(const std::string &path)
{
    OpenedFile opened;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISREG(info.st_mode))
            opened.error = error;
        else
            opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    // Reads of a regular file never wait anyway; the flag only kept the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.status = OpenedFile::Status::Opened;
    opened.descriptor = fd;
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

} // namespace platform
