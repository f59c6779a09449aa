/*
 * Finds the program's folder by reading the /proc/self/exe link and cutting the path at its last
 * slash.
 */
#include "platform/executable_directory.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string executable_directory()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink adds no terminating zero, so the returned length bounds the string.
    const std::string full(path, static_cast<size_t>(length));
    const auto slash = full.rfind('/');
    if (slash == std::string::npos)
        return {};
    return full.substr(0, slash);
}

} // namespace platform
