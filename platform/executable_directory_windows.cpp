#include "platform/executable_directory.h"

#include "platform/windows_text.h"

#include <windows.h>

namespace platform {

std::string executable_directory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length == 0)
            return {};
        // A full buffer means the name was cut: try again with room for a long path.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    std::string full = windows::narrow(path);
    for (char &c : full)
        if (c == '\\')
            c = '/';
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

} // namespace platform
