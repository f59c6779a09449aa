/*
 * Opens, reads and identifies files on a disk through Win32, turning away directories, devices and
 * pipes. open_regular_file checks the path, opens it, checks the handle again and hands it over as
 * a C runtime descriptor. read_regular_file builds on that and closes the descriptor itself once
 * the open has succeeded. regular_file_identity opens a handle of its own and shares no state with
 * the other two.
 */
#include "platform/regular_file.h"

#include "platform/windows_text.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

// The caller owns the descriptor of an Opened result and must close it; with the other results no
// handle stays open. The error returns leave status untouched and so rely on its initial value.
OpenedFile open_regular_file(const std::string &path)
{
    OpenedFile opened;
    const std::wstring native = windows::native_path(path);
    // Asked by name first, so that a directory or a device is turned away without being opened.
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        opened.error = windows::errno_from_error(::GetLastError());
        return opened;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    // Others may go on reading and writing the file, but without FILE_SHARE_DELETE nobody can
    // delete or rename it while it is open here.
    const HANDLE file =
        ::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        opened.error = windows::errno_from_error(::GetLastError());
        return opened;
    }
    // A pipe, a console or a serial port answers to a file name too ("\\.\pipe\x", "COM1",
    // "NUL"): only a file on a disk is read as an image.
    BY_HANDLE_FILE_INFORMATION information{};
    // The path may name something else by now than when its attributes were read, so the directory
    // bit is tested again on the handle itself.
    if (::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(file);
        opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    // The C runtime's descriptor owns the handle from here on and closes it.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        opened.error = EMFILE;
        return opened;
    }
    opened.status = OpenedFile::Status::Opened;
    opened.descriptor = fd;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes. The high half
    // is widened first because a 32-bit value cannot be shifted by 32.
    opened.size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return opened;
}

// On Ok `text` holds the whole content, on any other result it is empty. `error` may be null and
// is set only for Missing and Failed.
RegularRead read_regular_file(const std::string &path, std::string &text, std::uint64_t max_size,
                              int *error)
{
    text.clear();
    const OpenedFile opened = open_regular_file(path);
    if (opened.status == OpenedFile::Status::NotRegular)
        return RegularRead::NotRegular;
    if (opened.status == OpenedFile::Status::Failed) {
        if (error)
            *error = opened.error;
        return opened.error == ENOENT || opened.error == ENOTDIR ? RegularRead::Missing
                                                                 : RegularRead::Failed;
    }
    // Spares reading a file already known to be too big. The loop checks again, since a writer may
    // make the file grow meanwhile.
    if (opened.size > max_size) {
        ::_close(opened.descriptor);
        return RegularRead::TooLarge;
    }
    RegularRead result = RegularRead::Ok;
    char buffer[8192];
    for (;;) {
        const int count = ::_read(opened.descriptor, buffer, sizeof buffer);
        if (count < 0) {
            // Taken before _close, which may set errno itself.
            if (error)
                *error = errno;
            result = RegularRead::Failed;
            break;
        }
        if (count == 0)
            break;
        // With a max_size of 10000, a block of 8192 and one of 1808 are accepted; one more byte
        // makes it TooLarge.
        if (text.size() + static_cast<std::size_t>(count) > max_size) {
            result = RegularRead::TooLarge;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::_close(opened.descriptor);
    if (result != RegularRead::Ok)
        text.clear();
    return result;
}

// Volume serial number and file index tell which file it is, the change time whether it was
// altered since. On false `identity` is left as it was.
bool regular_file_identity(const std::string &path, FileIdentity *identity)
{
    // Opened for no access at all: asking who a file is must not keep others from it.
    const HANDLE file = ::CreateFileW(windows::native_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    const bool regular = ::GetFileType(file) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(file, &information) &&
                         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    ::CloseHandle(file);
    if (!regular)
        return false;
    *identity = {information.dwVolumeSerialNumber,
                 (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
                 std::uint64_t(basic.ChangeTime.QuadPart)};
    return true;
}

} // namespace platform
