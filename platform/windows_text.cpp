/*
 * Converts text between UTF-8 and the UTF-16 of the Windows API, and maps Windows error codes to
 * errno values. Each conversion measures first and converts second, passing explicit lengths, so
 * that no terminator is added to the result and embedded nulls are carried over.
 */
#include "platform/windows_text.h"

#include <cerrno>
#include <windows.h>

namespace platform {
namespace windows {

std::wstring widen(const std::string &utf8)
{
    // The API rejects a length of zero by returning 0, which would look like the failure on
    // invalid bytes below.
    if (utf8.empty())
        return {};
    // Bytes that are no UTF-8 came from a caller still in the old code page.
    UINT code_page = CP_UTF8;
    // With this flag invalid bytes make the call return 0 instead of being replaced, and that 0 is
    // what starts the second try. A lone byte 0xE9, for example, is no UTF-8 and is read in the
    // system's code page.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = ::MultiByteToWideChar(code_page, flags, utf8.data(), int(utf8.size()), nullptr, 0);
    if (length == 0) {
        code_page = CP_ACP;
        flags = 0;
        length = ::MultiByteToWideChar(code_page, flags, utf8.data(), int(utf8.size()), nullptr, 0);
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, flags, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string narrow(const std::wstring &utf16)
{
    if (utf16.empty())
        return {};
    // With flags of 0 an unpaired surrogate, which Windows file names may contain, becomes U+FFFD
    // instead of failing the call.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &text[0], length, nullptr,
                          nullptr);
    return text;
}

std::wstring native_path(const std::string &utf8)
{
    std::wstring path = widen(utf8);
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

int errno_from_error(unsigned long error)
{
    // Several codes share one errno, so a caller seeing EACCES cannot tell a file held open
    // elsewhere from a missing right.
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
        return ENXIO;
    default:
        // Write faults, CRC errors, a drive pulled mid-write: the device failed.
        return EIO;
    }
}

} // namespace windows
} // namespace platform
