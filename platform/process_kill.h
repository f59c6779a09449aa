#pragma once

#include <string>
#include <vector>

namespace platform {

// Terminates the first running process (lowest id) of the current user whose executable is
// named `name`, ignoring case; never the calling process. Does not wait for it to end.
void kill_process_by_name(const std::string &name);

// The pieces of the above, over a process table rooted at `proc_root` ("/proc" normally), so
// that tests can lay out a table of their own.
namespace process_table {

struct Candidate {
    int pid;
    unsigned owner_uid;
    std::string executable_name; // base name of the executable; empty if unreadable
    std::string command_name;    // the kernel's short command name; empty if unreadable
    bool exited;                 // a zombie waiting to be reaped
};

// Numeric entries of the table, ascending.
std::vector<int> process_ids(const std::string &proc_root);
Candidate read_candidate(const std::string &proc_root, int pid);
bool names_match(const Candidate &candidate, const std::string &name);
// Ids of the live processes owned by `uid`, other than `self_pid`, named `name`, ascending.
std::vector<int> matching_processes(const std::string &proc_root, const std::string &name,
                                    unsigned uid, int self_pid);

} // namespace process_table
} // namespace platform
