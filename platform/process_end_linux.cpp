#include "platform/process_end.h"

#include <csignal>
#include <sys/types.h>

namespace platform {

void end_process(std::int64_t pid, bool hard)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), hard ? SIGKILL : SIGTERM);
}

} // namespace platform

#include <sys/prctl.h>

namespace platform {

void end_with_parent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace platform

namespace platform {

void end_with_this_process(std::int64_t)
{
    // The child arranged it itself with end_with_parent.
}

} // namespace platform

#include <unistd.h>

namespace platform {

void leave_terminal_group()
{
    ::setpgid(0, 0);
}

} // namespace platform
