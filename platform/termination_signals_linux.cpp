#include "platform/termination_signals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

int write_end = -1;

void note_signal(int number)
{
    const char byte = char(number);
    // Nothing else is safe in a handler; a full pipe already holds a byte to act on.
    [[maybe_unused]] const ssize_t written = ::write(write_end, &byte, 1);
}

} // namespace

int watch_termination_signals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    write_end = ends[1];
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    return ends[0];
}

} // namespace platform

namespace platform {

int drain_termination_signals(int descriptor)
{
    int count = 0;
    char number = 0;
    while (::read(descriptor, &number, 1) == 1)
        ++count;
    return count;
}

} // namespace platform
