#include "platform/file_sync.h"

#include "platform/windows_text.h"

#include <windows.h>

namespace platform {

bool sync_file(const std::string &path)
{
    // FlushFileBuffers needs a handle open for writing.
    const HANDLE file =
        ::CreateFileW(windows::native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return flushed;
}

bool sync_directory(const std::string &path)
{
    // Windows cannot flush a folder (only a whole volume, as administrator); its entries
    // reach the device with the write-through rename. The folder has to exist, though.
    const HANDLE folder =
        ::CreateFileW(windows::native_path(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(folder);
    return true;
}

} // namespace platform
