/*
 * Keeps descriptors 0 to 2 occupied and writes buffers out in full. reserve_standard_descriptors
 * has to run before other files are opened, or one may already sit on a closed standard
 * descriptor.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

bool reserve_standard_descriptors()
{
    bool output_closed = false;
    for (int standard = 0; standard <= 2; ++standard) {
        // Only EBADF means closed; after another error the descriptor is left alone.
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

bool write_whole(int fd, const char *data, std::size_t size, int &error)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit; an error on the descriptor also ends the wait and shows
            // up in the next write.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

} // namespace platform
