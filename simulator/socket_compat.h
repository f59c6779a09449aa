#pragma once
// The few socket calls the telnet server needs, on POSIX sockets and on Winsock alike.
// Descriptors are kept as int: Winsock's handles are small numbers that fit.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>

namespace qzsim {
namespace net {

#ifdef _WIN32
using length_type = int;
inline constexpr int no_signal = 0;
inline bool start()
{
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
inline int open_stream()
{
    return int(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}
inline int accept_from(int listener)
{
    return int(::accept(SOCKET(listener), nullptr, nullptr));
}
inline void close(int fd)
{
    ::closesocket(SOCKET(fd));
}
inline void set_non_blocking(int fd)
{
    u_long on = 1;
    ::ioctlsocket(SOCKET(fd), FIONBIO, &on);
}
// Windows lets a second listener take a port bound with SO_REUSEADDR; exclusive use keeps
// the POSIX meaning, where a port in use fails to bind.
inline void allow_quick_rebind(int fd)
{
    int one = 1;
    ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one),
                 sizeof one);
}
inline int last_error()
{
    return ::WSAGetLastError();
}
inline bool would_block(int error)
{
    return error == WSAEWOULDBLOCK;
}
inline bool interrupted(int error)
{
    return error == WSAEINTR;
}
inline std::string error_text(int error)
{
    // The words the server prints for a port in use, which its users look for.
    if (error == WSAEADDRINUSE)
        return "Address already in use";
    char text[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     DWORD(error), 0, text, sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}
inline pollfd watch(int fd, short events)
{
    return pollfd{SOCKET(fd), events, 0};
}
inline int poll(pollfd *fds, size_t count, int timeout_ms)
{
    return ::WSAPoll(fds, ULONG(count), timeout_ms);
}
#else
using length_type = socklen_t;
inline constexpr int no_signal = MSG_NOSIGNAL;
inline bool start()
{
    return true;
}
inline int open_stream()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline int accept_from(int listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline void close(int fd)
{
    ::close(fd);
}
inline void set_non_blocking(int fd)
{
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
}
inline void allow_quick_rebind(int fd)
{
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}
inline int last_error()
{
    return errno;
}
inline bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}
inline bool interrupted(int error)
{
    return error == EINTR;
}
inline std::string error_text(int error)
{
    return std::strerror(error);
}
inline pollfd watch(int fd, short events)
{
    return pollfd{fd, events, 0};
}
inline int poll(pollfd *fds, size_t count, int timeout_ms)
{
    return ::poll(fds, nfds_t(count), timeout_ms);
}
#endif

} // namespace net
} // namespace qzsim
