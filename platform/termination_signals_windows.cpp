#include "platform/termination_signals.h"

// winsock2.h before windows.h, which would bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

namespace platform {
namespace {

SOCKET write_end = INVALID_SOCKET;

BOOL WINAPI note_event(DWORD event)
{
    const char byte = char(event + 1);
    ::send(write_end, &byte, 1, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process as soon as this returns: give the event loop the few
        // seconds it is allowed to end the run in order. Its exit ends this thread too.
        ::Sleep(4500);
    }
    return TRUE;
}

// A connected pair of loopback sockets: Windows has no socketpair().
bool socket_pair(SOCKET ends[2])
{
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bool done = ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                ::listen(listener, 1) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ends[0] = ends[1] = INVALID_SOCKET;
    if (done) {
        ends[1] = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        done = ends[1] != INVALID_SOCKET &&
               ::connect(ends[1], reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    if (done) {
        ends[0] = ::accept(listener, nullptr, nullptr);
        done = ends[0] != INVALID_SOCKET;
    }
    ::closesocket(listener);
    if (!done) {
        if (ends[1] != INVALID_SOCKET)
            ::closesocket(ends[1]);
        return false;
    }
    u_long non_blocking = 1;
    ::ioctlsocket(ends[0], FIONBIO, &non_blocking);
    return true;
}

} // namespace

int watch_termination_signals()
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return -1;
    SOCKET ends[2];
    if (!socket_pair(ends))
        return -1;
    write_end = ends[1];
    ::SetConsoleCtrlHandler(note_event, TRUE);
    return int(ends[0]);
}

int drain_termination_signals(int descriptor)
{
    int count = 0;
    char number = 0;
    while (::recv(SOCKET(descriptor), &number, 1, 0) == 1)
        ++count;
    return count;
}

} // namespace platform
