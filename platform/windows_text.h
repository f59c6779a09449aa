#pragma once
// Helpers shared by the Windows side only: names cross the Windows API as UTF-16 and live
// as UTF-8 everywhere else; Windows error codes become the errno values the callers expect.

#include <string>

namespace platform {
namespace windows {

std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &utf16);
// Forward slashes become backslashes, which some calls (MoveFileExW among them) insist on.
std::wstring native_path(const std::string &utf8);
int errno_from_error(unsigned long error);

} // namespace windows
} // namespace platform
