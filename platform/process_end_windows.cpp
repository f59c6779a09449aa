#include "platform/process_end.h"

#include <windows.h>

namespace platform {
namespace {

BOOL CALLBACK close_window_of(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid))
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

void end_process(std::int64_t pid, bool hard)
{
    if (pid <= 0)
        return;
    if (!hard) {
        // The polite request Windows has: WM_CLOSE to the process's windows. A console
        // program without a window ignores it and is ended hard when its time is up.
        ::EnumWindows(close_window_of, LPARAM(pid));
        return;
    }
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return;
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
}

void end_with_parent()
{
    // Only meaningful between fork and exec; Windows children are tied to their starter by
    // end_with_this_process instead.
}

void end_with_this_process(std::int64_t pid)
{
    // A job that ends its processes when its last handle closes, and this process keeps the
    // only handle open until it ends, however it ends.
    static const HANDLE job = [] {
        const HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (created) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits);
        }
        return created;
    }();
    if (!job || pid <= 0)
        return;
    const HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return;
    ::AssignProcessToJobObject(job, process);
    ::CloseHandle(process);
}

void leave_terminal_group()
{
    // Only meaningful between fork and exec. A Windows console's Ctrl+C reaches the whole
    // console, and the job above ends the server with the tool whichever way the tool ends.
}

} // namespace platform
