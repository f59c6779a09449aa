#include "platform/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// More than any attribute or mount table holds.
constexpr std::size_t max_small_file = 16 * 1024 * 1024;

} // namespace

ReadResult read_small_file(const std::string &path, std::string &text)
{
    text.clear();
    // Attributes and tables of the kernel are regular files; a FIFO or a device put in
    // their place (a fake tree) is refused without waiting on it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    char buffer[4096];
    ReadResult result = ReadResult::Ok;
    for (;;) {
        if (text.size() > max_small_file) {
            result = ReadResult::Failed;
            break;
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            result = ReadResult::Failed;
            break;
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return result;
}

std::string without_line_end(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace platform
