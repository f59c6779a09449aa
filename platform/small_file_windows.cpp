/*
 * Reads a whole file into a string in blocks of 4096 bytes, telling a missing file from an
 * unreadable one, and strips a final newline from such text.
 */
#include "platform/small_file.h"

#include "platform/windows_text.h"

#include <windows.h>

namespace platform {

ReadResult read_small_file(const std::string &path, std::string &text)
{
    text.clear();
    const HANDLE file = ::CreateFileW(windows::native_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A missing folder on the way counts as a missing file.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    char buffer[4096];
    ReadResult result = ReadResult::Ok;
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            // Blocks read before the failure stay in `text`, so its content counts only with Ok.
            result = ReadResult::Failed;
            break;
        }
        if (count == 0)
            break;
        text.append(buffer, count);
    }
    ::CloseHandle(file);
    return result;
}

std::string without_line_end(std::string text)
{
    // Only one newline goes: "A\n\n" becomes "A\n".
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace platform
