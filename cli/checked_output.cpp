#include "cli/checked_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

CheckedOutput::CheckedOutput(int descriptor, QObject *parent) : QIODevice(parent), fd(descriptor)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString CheckedOutput::reason() const
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool CheckedOutput::reserve_standard_descriptors()
{
    bool output_closed = false;
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF)
            continue;
        output_closed = output_closed || standard == 1;
        // The lowest free descriptor: the one that is closed.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder >= 0 && placeholder != standard) {
            ::dup2(placeholder, standard);
            ::close(placeholder);
        }
    }
    return output_closed;
}

qint64 CheckedOutput::readData(char *, qint64)
{
    return -1;
}

qint64 CheckedOutput::writeData(const char *data, qint64 size)
{
    if (error != 0)
        return -1;
    if (fd < 0) {
        error = EBADF;
        return -1;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, std::size_t(size - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output may have been left non-blocking by whoever shares it.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            return -1;
        }
        done += count;
    }
    return done;
}
