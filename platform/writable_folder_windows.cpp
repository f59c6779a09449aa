#include "platform/writable_folder.h"

#include "platform/windows_text.h"

#include <windows.h>

namespace platform {

bool folder_is_writable(const std::string &folder)
{
    if (folder.empty())
        return false;
    const std::string stem =
        folder + "/.qz-vade32-write-test-" + std::to_string(::GetCurrentProcessId());
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring probe = windows::native_path(stem + "-" + std::to_string(attempt));
        // Removed by the system as the handle closes; a folder where files may be made but not
        // removed fails here already, since deleting on close asks for that right.
        const HANDLE file = ::CreateFileW(
            probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

} // namespace platform
