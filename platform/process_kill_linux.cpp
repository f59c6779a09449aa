#include "platform/process_kill.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace process_table {
namespace {

bool equal_ignoring_case(const std::string &a, const std::string &b)
{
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

// The state letter of /proc/<pid>/stat follows the parenthesised command name.
bool has_exited(const std::string &stat_line)
{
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
    std::sort(ids.begin(), ids.end());
    return ids;
}

Candidate read_candidate(const std::string &proc_root, int pid)
{
    const std::string dir = proc_root + "/" + std::to_string(pid);
    Candidate candidate{pid, 0, std::string(), std::string(), false};
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0)
        candidate.owner_uid = info.st_uid;
    else
        candidate.owner_uid = static_cast<unsigned>(-1);
    candidate.executable_name = base_name(read_link(dir + "/exe"));
    candidate.command_name = first_line(dir + "/comm");
    candidate.exited = has_exited(first_line(dir + "/stat"));
    return candidate;
}

bool names_match(const Candidate &candidate, const std::string &name)
{
    // The executable's own name, and the name it was started under: a program reached through
    // a link, or a script, is known by the latter.
    return equal_ignoring_case(candidate.executable_name, name) ||
           equal_ignoring_case(candidate.command_name, name);
}

std::vector<int> matching_processes(const std::string &proc_root, const std::string &name,
                                    unsigned uid, int self_pid)
{
    std::vector<int> matches;
    for (const int pid : process_ids(proc_root)) {
        if (pid == self_pid)
            continue;
        const Candidate candidate = read_candidate(proc_root, pid);
        if (candidate.owner_uid == uid && !candidate.exited && names_match(candidate, name))
            matches.push_back(pid);
    }
    return matches;
}

} // namespace process_table

void kill_process_by_name(const std::string &name)
{
    const std::vector<int> matches = process_table::matching_processes(
        "/proc", name, static_cast<unsigned>(::getuid()), static_cast<int>(::getpid()));
    if (!matches.empty())
        ::kill(matches.front(), SIGKILL);
}

} // namespace platform
