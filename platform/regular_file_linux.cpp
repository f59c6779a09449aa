/*
 * Opens, reads and identifies files by path while refusing whatever is not a regular file.
 * read_regular_file relies on open_regular_file, which checks the kind by path before the open and
 * by descriptor after it, and closes the descriptor it gets once done. regular_file_identity looks
 * only at metadata and opens nothing.
 */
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
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC closes the descriptor in programs started
    // later by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Saved before close can change it. If fstat failed, `info` still holds the first stat's
        // regular mode, which is how the branch below tells a failure from a swapped file.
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

RegularRead read_regular_file(const std::string &path, std::string &text, std::uint64_t max_size,
                              int *error)
{
    text.clear();
    const OpenedFile opened = open_regular_file(path);
    if (opened.status == OpenedFile::Status::NotRegular)
        return RegularRead::NotRegular;
    if (opened.status == OpenedFile::Status::Failed) {
        if (error)
            *error = opened.error;
        return opened.error == ENOENT || opened.error == ENOTDIR ? RegularRead::Missing
                                                                 : RegularRead::Failed;
    }
    if (opened.size > max_size) {
        ::close(opened.descriptor);
        return RegularRead::TooLarge;
    }
    RegularRead result = RegularRead::Ok;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(opened.descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            if (error)
                *error = errno;
            result = RegularRead::Failed;
            break;
        }
        if (count == 0)
            break;
        // Tested before appending, so `text` never outgrows the limit: with 10000 allowed, 8192
        // bytes fit and 3000 more are refused.
        if (text.size() + static_cast<std::size_t>(count) > max_size) {
            result = RegularRead::TooLarge;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(opened.descriptor);
    if (result != RegularRead::Ok)
        text.clear();
    return result;
}

bool regular_file_identity(const std::string &path, FileIdentity *identity)
{
    struct stat info {};
    // `identity` is written only on success. The change time is joined in nanoseconds, so 2 s and
    // 5 ns give 2000000005; it tells apart files that reuse an inode number.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                 std::uint64_t(info.st_ctim.tv_sec) * 1000000000u +
                     std::uint64_t(info.st_ctim.tv_nsec)};
    return true;
}

} // namespace platform
