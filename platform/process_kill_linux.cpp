/*
 * Finds processes by name in a /proc-style table and sends SIGKILL to the lowest id that passes
 * the filters. The directory names give the ids, each id is read into a Candidate, and user, state
 * and name select among them. The owner mark in the process's environment then drops servers whose
 * starter is not proven gone. owner_mark writes the text that parse_mark reads back, so both must
 * keep one format. The table functions share no state and read afresh on each call, so a process
 * that ends midway reads as empty fields.
 */
#include "platform/process_kill.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace process_table {
namespace {

bool equal_ignoring_case(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts keep bytes above 0x7F from reaching std::tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool parse_pid(const char *text, int &pid)
{
    if (!*text)
        return false;
    long value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > 0x7fffffff)
            return false;
    }
    pid = static_cast<int>(value);
    return true;
}

std::string base_name(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string read_link(const std::string &path)
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
    if (length <= 0)
        return std::string();
    target.resize(static_cast<size_t>(length));
    // The link of a program whose file was replaced or removed since it started.
    const std::string deleted = " (deleted)";
    // Without this cut, "/usr/bin/openocd (deleted)" would give the base name "openocd (deleted)"
    // and no longer match.
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

std::string first_line(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The value of `variable` in a process's environment (zero-separated entries).
std::string environment_value(const std::string &environ_path, const std::string &variable)
{
    std::ifstream file(environ_path, std::ios::binary);
    const std::string prefix = variable + "=";
    std::string entry;
    while (std::getline(file, entry, '\0'))
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    return std::string();
}

// Decimal digits only, and no more than fit.
bool parse_ticks(const std::string &digits, unsigned long long &ticks)
{
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so the loop cannot overflow.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    ticks = 0;
    for (const char c : digits)
        ticks = ticks * 10 + static_cast<unsigned long long>(c - '0');
    return true;
}

// "<id>:<start time>[:<pid namespace>]", as another process's environment may hold anything;
// marks of earlier versions have no namespace.
bool parse_mark(const std::string &mark, int &pid, unsigned long long &ticks,
                std::string &pid_namespace)
{
    // For "812:5000:4026531836" the id is 812, the ticks 5000 and the namespace "4026531836". On
    // failure the outputs may be partly written.
    const auto colon = mark.find(':');
    if (colon == std::string::npos || !parse_pid(mark.substr(0, colon).c_str(), pid))
        return false;
    const auto second = mark.find(':', colon + 1);
    unsigned long long number = 0;
    pid_namespace.clear();
    if (second != std::string::npos) {
        pid_namespace = mark.substr(second + 1);
        if (!parse_ticks(pid_namespace, number))
            return false;
    }
    // Without a second colon `second` is npos, and the count computed from it still runs past the
    // end, so substr takes the rest.
    return parse_ticks(mark.substr(colon + 1, second - colon - 1), ticks);
}

bool parse_mark(const std::string &mark, int &pid, unsigned long long &ticks)
{
    std::string pid_namespace;
    return parse_mark(mark, pid, ticks, pid_namespace);
}

// The state letter of /proc/<pid>/stat follows the parenthesised command name.
bool has_exited(const std::string &stat_line)
{
    // The command name may hold parentheses itself, so the last one is sought. In "812 (a) b) S 1"
    // the state letter stands two characters after it.
    const auto close = stat_line.rfind(')');
    if (close == std::string::npos || close + 2 >= stat_line.size())
        return false;
    const char state = stat_line[close + 2];
    return state == 'Z' || state == 'X';
}

} // namespace

std::vector<int> process_ids(const std::string &proc_root)
{
    std::vector<int> ids;
    DIR *dir = ::opendir(proc_root.c_str());
    if (!dir)
        return ids;
    while (const dirent *entry = ::readdir(dir)) {
        int pid = 0;
        if (parse_pid(entry->d_name, pid))
            ids.push_back(pid);
    }
    ::closedir(dir);
    // readdir promises no order, and kill_process_by_name relies on the lowest id coming first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

Candidate read_candidate(const std::string &proc_root, int pid)
{
    const std::string dir = proc_root + "/" + std::to_string(pid);
    Candidate candidate{pid, 0, std::string(), std::string(), false};
    struct stat info {};
    // A process that is already gone gets uid 4294967295, which no user has, so named_processes
    // passes over it.
    if (::stat(dir.c_str(), &info) == 0)
        candidate.owner_uid = info.st_uid;
    else
        candidate.owner_uid = static_cast<unsigned>(-1);
    candidate.executable_name = base_name(read_link(dir + "/exe"));
    // The kernel keeps at most 15 characters of this name, so a longer one can match only through
    // the executable.
    candidate.command_name = first_line(dir + "/comm");
    candidate.exited = has_exited(first_line(dir + "/stat"));
    candidate.owner_mark = environment_value(dir + "/environ", owner_mark_variable);
    candidate.pid_namespace = namespace_number(read_link(dir + "/ns/pid"));
    return candidate;
}

bool start_time_of(const std::string &stat_line, unsigned long long &ticks)
{
    // Fields after the parenthesised name, counted from the state (field 3); the start time
    // is field 22.
    const auto close = stat_line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat_line.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field))
            return false;
    return parse_ticks(field, ticks);
}

bool owner_alive(const std::string &proc_root, const std::string &mark)
{
    int pid = 0;
    unsigned long long marked_start = 0;
    // False here does not prove the owner gone: owner_proven_gone parses the mark itself before it
    // relies on this answer.
    if (!parse_mark(mark, pid, marked_start))
        return false;
    const std::string stat_line = first_line(proc_root + "/" + std::to_string(pid) + "/stat");
    unsigned long long start = 0;
    // A missing process gives an empty line, on which start_time_of fails. If id 812 was marked
    // with 5000 and now shows 9000, the id was reused and the owner is gone.
    return !has_exited(stat_line) && start_time_of(stat_line, start) && start == marked_start;
}

std::string namespace_number(const std::string &link_text)
{
    const std::string prefix = "pid:[";
    unsigned long long number = 0;
    if (link_text.size() < prefix.size() + 2 || link_text.compare(0, prefix.size(), prefix) != 0 ||
        link_text.back() != ']')
        return std::string();
    const std::string digits =
        link_text.substr(prefix.size(), link_text.size() - prefix.size() - 1);
    return parse_ticks(digits, number) ? digits : std::string();
}

bool owner_proven_gone(const std::string &proc_root, const Candidate &candidate, int self_pid,
                       const std::string &self_namespace)
{
    int owner = 0;
    unsigned long long ticks = 0;
    std::string owner_namespace;
    if (!parse_mark(candidate.owner_mark, owner, ticks, owner_namespace))
        return false;
    if (owner_namespace.empty())
        owner_namespace = candidate.pid_namespace;
    // An id from another process table may name anything here, the caller included.
    if (self_namespace.empty() || owner_namespace != self_namespace)
        return false;
    // The caller's id settles it without comparing start times: within one namespace a mark with
    // that id names the caller or an earlier process that has ended.
    return owner == self_pid || !owner_alive(proc_root, candidate.owner_mark);
}

bool names_match(const Candidate &candidate, const std::string &name)
{
    // The executable's own name, and the name it was started under: a program reached through
    // a link, or a script, is known by the latter.
    return equal_ignoring_case(candidate.executable_name, name) ||
           equal_ignoring_case(candidate.command_name, name);
}

std::vector<int> named_processes(const std::string &proc_root, const std::string &name,
                                 unsigned uid, int self_pid)
{
    std::vector<int> matches;
    for (const int pid : process_ids(proc_root)) {
        if (pid == self_pid)
            continue;
        const Candidate candidate = read_candidate(proc_root, pid);
        // A zombie cannot be ended by a signal, and one with the lowest id would use up the single
        // kill.
        if (candidate.owner_uid == uid && !candidate.exited && names_match(candidate, name))
            matches.push_back(pid);
    }
    return matches;
}

std::vector<int> matching_processes(const std::string &proc_root, const std::string &name,
                                    unsigned uid, int self_pid, const std::string &self_namespace)
{
    std::vector<int> matches;
    for (const int pid : named_processes(proc_root, name, uid, self_pid)) {
        // A server that another instance started is that instance's to stop, unless the
        // instance is proven gone; then it is a leftover like any other.
        const Candidate candidate = read_candidate(proc_root, pid);
        int owner = 0;
        unsigned long long ticks = 0;
        // owner_proven_gone is also false for text that is no mark, so the mark is parsed first;
        // otherwise unmarked servers would be skipped. With 300 marked by a live other owner and
        // 410 unmarked, only 410 stays.
        if (parse_mark(candidate.owner_mark, owner, ticks) &&
            !owner_proven_gone(proc_root, candidate, self_pid, self_namespace))
            continue;
        matches.push_back(pid);
    }
    return matches;
}

} // namespace process_table

std::string owner_mark()
{
    std::ifstream file("/proc/self/stat");
    std::string stat_line;
    std::getline(file, stat_line);
    unsigned long long start = 0; // unknown: a mark that no process matches
    process_table::start_time_of(stat_line, start);
    const std::string pid_namespace = own_pid_namespace();
    // An unknown namespace is left out together with its colon, as parse_mark refuses an empty
    // one.
    return std::to_string(::getpid()) + ":" + std::to_string(start) +
           (pid_namespace.empty() ? std::string() : ":" + pid_namespace);
}

std::string own_pid_namespace()
{
    return process_table::namespace_number(process_table::read_link("/proc/self/ns/pid"));
}

void kill_process_by_name(const std::string &name)
{
    const std::vector<int> matches = process_table::matching_processes(
        "/proc", name, static_cast<unsigned>(::getuid()), static_cast<int>(::getpid()));
    // The ids ascend, so the front is the lowest; further matches keep running, and a failed kill
    // is not reported.
    if (!matches.empty())
        ::kill(matches.front(), SIGKILL);
}

} // namespace platform
