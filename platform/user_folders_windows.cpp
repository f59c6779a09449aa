/*
 * Asks the shell for the roaming application data folder and returns it as UTF-8 with forward
 * slashes, or empty when the call fails.
 */
#include "platform/user_folders.h"

#include "platform/windows_text.h"

#include <shlobj.h>
#include <windows.h>

namespace platform {

std::string user_config_directory()
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        folder = windows::narrow(path);
    ::CoTaskMemFree(path);
    for (char &c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}

} // namespace platform
