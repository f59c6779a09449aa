#include "platform/file_replace.h"

#include "platform/file_sync.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string folder_of(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is replaced at the file it names, so the link itself stays.
std::string resolved_target(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A write into a FIFO whose reader has gone fails with EPIPE instead of ending the process:
// SIGPIPE is held back for this thread during the write, and one it raised is taken away.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigpending(&pending_before);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    }
    ~PipeSignalHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&pending_before, SIGPIPE)) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec now{0, 0};
            sigtimedwait(&pipe_only, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t old_mask;
    sigset_t pending_before;
};

bool write_all(int fd, const char *data, std::size_t size, int &error)
{
    const PipeSignalHeld held;
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// The new contents on their way to `target`: a file beside it that is renamed over it when
// complete, and removed otherwise.
class Replacement {
public:
    explicit Replacement(const std::string &path) : target(resolved_target(path)) {}
    ~Replacement()
    {
        if (fd >= 0)
            ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    bool open()
    {
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (S_ISDIR(info.st_mode))
                return failed(EISDIR);
            if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
                return failed(ENOTSUP); // a block device or a socket is nothing to save into
            return open_in_place();
        }
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name =
                target + ".qz-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            // Created with the usual mode, so that a new file gets what the umask allows.
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                temporary = name;
                return keep_old_permissions();
            }
            if (errno != EEXIST)
                return failed(errno);
        }
        return failed(EEXIST);
    }

    bool write(const char *data, std::size_t size)
    {
        int write_error = 0;
        return write_all(fd, data, size, write_error) || failed(write_error);
    }

    bool commit()
    {
        if (in_place) {
            const int descriptor = fd;
            fd = -1;
            return ::close(descriptor) == 0 || errno == EINTR || failed(errno);
        }
        int result;
        do {
            result = ::fsync(fd);
        } while (result != 0 && errno == EINTR);
        // Some file systems cannot sync; a device error or a full disk still counts.
        if (result != 0 && errno != EINVAL && errno != EROFS)
            return failed(errno);
        const int descriptor = fd;
        fd = -1;
        if (::close(descriptor) != 0 && errno != EINTR)
            return failed(errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return failed(errno);
        temporary.clear();
        sync_directory(folder_of(target));
        return true;
    }

    int error = 0;

private:
    // A FIFO or a character device (a pipe to another program, /dev/null, a serial port) is
    // written into: replacing it would put a plain file where the system keeps a device. The
    // open never waits: a FIFO that nobody reads is an error, not a hang.
    bool open_in_place()
    {
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return failed(errno);
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return failed(errno);
        if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
            return failed(ENOTSUP); // put in place of the device after the look above
        in_place = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }

    bool keep_old_permissions()
    {
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::fchmod(fd, info.st_mode & 07777);
        return true;
    }
    bool failed(int code)
    {
        error = code;
        return false;
    }

    std::string target;
    std::string temporary;
    int fd = -1;
    bool in_place = false;
};

bool report(bool done, const Replacement &replacement, int *error)
{
    if (error)
        *error = done ? 0 : replacement.error;
    return done;
}

} // namespace

bool replace_file(const std::string &path, const char *data, std::size_t size, int *error)
{
    Replacement replacement(path);
    const bool done = replacement.open() && replacement.write(data, size) && replacement.commit();
    return report(done, replacement, error);
}

bool replace_file_with_copy(const std::string &source, const std::string &target, int *error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = errno;
        return false;
    }
    Replacement replacement(target);
    bool done = replacement.open();
    char buffer[64 * 1024];
    int read_error = 0;
    while (done) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            read_error = errno;
            done = false;
        }
        if (count <= 0)
            break;
        done = replacement.write(buffer, static_cast<std::size_t>(count));
    }
    ::close(in);
    done = done && replacement.commit();
    if (read_error != 0) {
        if (error)
            *error = read_error;
        return false;
    }
    return report(done, replacement, error);
}

bool is_write_error(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
}

} // namespace platform
