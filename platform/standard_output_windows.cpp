/*
 * Puts NUL on closed standard descriptors and writes buffers out in full, piece by piece.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace platform {

bool reserve_standard_descriptors()
{
    bool output_closed = false;
    for (int standard = 0; standard <= 2; ++standard) {
        // A program started without a console or with a closed handle has no descriptor there.
        if (::_get_osfhandle(standard) != -1)
            continue;
        output_closed = output_closed || standard == 1;
        const int placeholder = ::_open("NUL", _O_RDWR | _O_BINARY);
        // If the runtime hands out another number, it is duplicated onto the wanted one and the
        // spare is closed.
        if (placeholder >= 0 && placeholder != standard) {
            ::_dup2(placeholder, standard);
            ::_close(placeholder);
        }
    }
    return output_closed;
}

bool write_whole(int fd, const char *data, std::size_t size, int &error)
{
    std::size_t done = 0;
    while (done < size) {
        // _write returns its count as an int, so a piece is held to 1 GiB: 2.5 GiB goes out as 1,
        // 1 and 0.5.
        const std::size_t piece = size - done > 0x40000000 ? 0x40000000 : size - done;
        const int count = ::_write(fd, data + done, unsigned(piece));
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

} // namespace platform
