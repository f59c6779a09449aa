/*
 * Ends at most one process by executable name, working from a single Toolhelp snapshot sorted by
 * id. The header's template filters it by name and uses started_by_live_parent to leave out
 * servers that another running process started. kill_process_by_name then tries the remaining ids
 * until one opens for termination. Creation times, also part of the owner mark, tell a true parent
 * from a later process with a reused id.
 */
#include "platform/process_kill.h"

#include "platform/windows_text.h"

#include <algorithm>
#include <cwctype>
#include <windows.h>
// tlhelp32.h needs the types windows.h declares.
#include <tlhelp32.h>

namespace platform {
namespace {

// Creation time in 100 ns units since 1601; 0 when the process cannot be looked at.
unsigned long long creation_time(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    // The cast comes before the shift because the high half alone has only 32 bits. High 1 and low
    // 5 give 4294967301.
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// `running` is left untouched when the process cannot be opened, so the caller sets it to false
// beforehand.
unsigned long long creation_time_of(unsigned long pid, bool *running = nullptr)
{
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    DWORD code = 0;
    if (running)
        *running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const unsigned long long time = creation_time(process);
    ::CloseHandle(process);
    return time;
}

} // namespace

namespace process_snapshot {

std::vector<Entry> take()
{
    std::vector<Entry> entries;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        entries.push_back(
            {entry.th32ProcessID, entry.th32ParentProcessID, windows::narrow(entry.szExeFile)});
    ::CloseHandle(snapshot);
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.pid < b.pid; });
    return entries;
}

bool names_match(const Entry &entry, const std::string &name)
{
    const std::wstring listed = windows::widen(entry.executable_name);
    const std::wstring wanted = windows::widen(name);
    const auto same = [](const std::wstring &a, const std::wstring &b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
                   return std::towlower(x) == std::towlower(y);
               });
    };
    if (same(listed, wanted))
        return true;
    const std::wstring suffix = L".exe";
    // "openocd.exe" has 11 characters, 7 for the wanted name and 4 for the suffix. The size test
    // comes first so that substr never starts past the end.
    return listed.size() == wanted.size() + suffix.size() &&
           same(listed.substr(wanted.size()), suffix) &&
           same(listed.substr(0, wanted.size()), wanted);
}

bool started_by_live_parent(const Entry &entry)
{
    if (entry.parent_pid == 0)
        return false;
    bool parent_running = false;
    const unsigned long long parent_start = creation_time_of(entry.parent_pid, &parent_running);
    const unsigned long long own_start = creation_time_of(entry.pid);
    // A parent started at 1200 for a child started at 900 merely took over the id. An unreadable
    // time (0) counts as no live parent, which leaves the process eligible.
    return parent_running && parent_start != 0 && own_start != 0 && parent_start <= own_start;
}

} // namespace process_snapshot

std::string owner_mark()
{
    return std::to_string(::GetCurrentProcessId()) + ":" +
           std::to_string(creation_time(::GetCurrentProcess()));
}

void kill_process_by_name(const std::string &name)
{
    // Processes of other users cannot be opened for termination without rights we never ask
    // for, which keeps the search to the user's own as on Linux.
    const std::vector<unsigned long> matches = process_snapshot::matching_processes(
        process_snapshot::take(), name, ::GetCurrentProcessId(),
        process_snapshot::started_by_live_parent);
    for (const unsigned long pid : matches) {
        const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (!process)
            continue;
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
        // Reached after the first process that opened, even if terminating it failed; later
        // matches keep running.
        return;
    }
}

} // namespace platform
