#pragma once

#include <string>
#include <vector>

namespace platform {

// Terminates the first running process (lowest id) of the current user whose executable is
// named `name`, ignoring case; never the calling process, and never one that another instance
// of the tool started unless that instance is proven gone (see the owner mark below). Does not wait
// for it to end.
void kill_process_by_name(const std::string &name);

// The environment variable in which the launcher hands a debug server its owner mark.
inline constexpr char owner_mark_variable[] = "QZ_VADE32_OWNER";

// The calling process's mark. On Linux "<id>:<start time>:<pid namespace>": the start time (in
// clock ticks since boot) tells the process apart from a later one that got the same id, and the
// namespace says in which process table the id counts (an instance in a container or sandbox
// has ids of its own); a server is ended as a leftover only when its owner is proven gone from
// the caller's own table. On Windows "<id>:<start time>", the start time in 100 ns units since
// 1601.
std::string owner_mark();

#ifdef _WIN32
// Windows keeps no other process's environment in reach, so the owner there is the process
// that started the server: the launcher always starts it as its own child.
namespace process_snapshot {

struct Entry {
    unsigned long pid;
    unsigned long parent_pid;
    std::string executable_name; // as the snapshot lists it, e.g. "openocd.exe"
};

// The system's process list (a Toolhelp snapshot), by ascending id.
std::vector<Entry> take();
// "openocd" names "openocd.exe" and "OpenOCD.EXE" alike.
bool names_match(const Entry &entry, const std::string &name);
// True when the entry's parent still runs and started before it: the process that started
// it, not a later one that got the same id.
bool started_by_live_parent(const Entry &entry);
// Ids of the entries named `name`, other than `self_pid`, without those that a live process
// other than `self_pid` started; `owned` tells the latter apart.
template <typename OwnedByLiveProcess>
std::vector<unsigned long> matching_processes(const std::vector<Entry> &entries,
                                              const std::string &name, unsigned long self_pid,
                                              OwnedByLiveProcess owned)
{
    std::vector<unsigned long> matches;
    for (const Entry &entry : entries)
        if (entry.pid != self_pid && names_match(entry, name) &&
            (entry.parent_pid == self_pid || !owned(entry)))
            matches.push_back(entry.pid);
    return matches;
}

} // namespace process_snapshot
#else

// The calling process's pid namespace, as the number in /proc/self/ns/pid; empty if unreadable.
std::string own_pid_namespace();

// The pieces of the above, over a process table rooted at `proc_root` ("/proc" normally), so
// that tests can lay out a table of their own.
namespace process_table {

struct Candidate {
    int pid;
    unsigned owner_uid;
    std::string executable_name;    // base name of the executable; empty if unreadable
    std::string command_name;       // the kernel's short command name; empty if unreadable
    bool exited;                    // a zombie waiting to be reaped
    std::string owner_mark = {};    // the owner mark in its environment; empty if none
    std::string pid_namespace = {}; // the number of its pid namespace; empty if unreadable
};

// Numeric entries of the table, ascending.
std::vector<int> process_ids(const std::string &proc_root);
Candidate read_candidate(const std::string &proc_root, int pid);
bool names_match(const Candidate &candidate, const std::string &name);
// The start time of a "<pid>/stat" line; false when the line has none.
bool start_time_of(const std::string &stat_line, unsigned long long &ticks);
// True when the process that `mark` names is still running: its id is there, not exited, and
// started at the marked time. Ids are read in `proc_root` as they are: see owner_proven_gone.
bool owner_alive(const std::string &proc_root, const std::string &mark);
// The namespace number of a "pid:[4026531836]" link text; empty when it is not one.
std::string namespace_number(const std::string &link_text);
// Whether the server `candidate`, marked by its owner, may be ended by the caller `self_pid`
// in pid namespace `self_namespace`: its owner is the caller, or is proven gone. The mark's
// id counts only in the namespace the mark names (a mark without one: the server's own);
// where that is not the caller's, or either is unknown, nothing is proven.
bool owner_proven_gone(const std::string &proc_root, const Candidate &candidate, int self_pid,
                       const std::string &self_namespace);
// Ids of the live processes owned by `uid`, other than `self_pid`, named `name`, ascending.
std::vector<int> named_processes(const std::string &proc_root, const std::string &name,
                                 unsigned uid, int self_pid);
// The same without those that carry an owner mark whose owner is not proven gone (see
// owner_proven_gone); those without a mark, or with one that is no mark, stay in.
std::vector<int> matching_processes(const std::string &proc_root, const std::string &name,
                                    unsigned uid, int self_pid,
                                    const std::string &self_namespace = own_pid_namespace());

} // namespace process_table
#endif
} // namespace platform
