/*
 * Saves data so that the target holds either its old contents or the complete new ones. Both
 * public functions drive a Replacement in a fixed order: open, write any number of times, commit.
 * Ordinary targets get a temporary file in the same folder that commit flushes, closes and moves
 * over them, while devices and pipes are opened and written directly. The first step to fail
 * stores its errno in the object and stops the chain; the destructor then closes and deletes what
 * is left, and report passes the code to the caller.
 */
#include "platform/file_replace.h"

#include "platform/windows_text.h"

#include <atomic>
#include <cerrno>
#include <cwctype>
#include <windows.h>

namespace platform {
namespace {

using windows::errno_from_error;
using windows::native_path;

// A link is replaced at the file it names, so the link itself stays.
std::wstring resolved_target(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    // Access 0 is enough to ask for the name, and without FILE_FLAG_OPEN_REPARSE_POINT the open
    // follows the link to its target.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring resolved(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, &resolved[0], DWORD(resolved.size()),
                                                     FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    // When the buffer is too small the call returns the size it needs, so a length that does not
    // fit means no name was stored.
    if (length == 0 || length >= resolved.size())
        return path;
    resolved.resize(length);
    return resolved;
}

// A device's name ("NUL", "COM1", "\\.\pipe\name"): Windows opens these anywhere in a path,
// and no file beside them can be moved over them.
bool names_device(const std::wstring &path)
{
    if (path.rfind(LR"(\\.\)", 0) == 0)
        return true;
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. The extension is cut next, since it does not stop a name from being a device:
    // "C:\out\nul.txt" becomes "nul.txt", then "nul", then "NUL".
    std::wstring base = path.substr(path.find_last_of(L"\\:") + 1);
    base = base.substr(0, base.find(L'.'));
    for (wchar_t &c : base)
        c = wchar_t(::towupper(c));
    static const wchar_t *const reserved[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t *name : reserved)
        if (base == name)
            return true;
    // Matches COM1 to COM9 and LPT1 to LPT9; "COM10" has five characters and counts as a file
    // name.
    return base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// The new contents on their way to `target`: a file beside it that is moved over it, with
// write-through, when complete, and removed otherwise.
class Replacement {
public:
    explicit Replacement(const std::string &path) : target(resolved_target(native_path(path))) {}
    // Closing comes first: the temporary file is opened without sharing, so it could not be
    // deleted while the handle is open.
    ~Replacement()
    {
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        if (!temporary.empty())
            ::DeleteFileW(temporary.c_str());
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    bool open()
    {
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return failed(EISDIR);
        if (names_device(target))
            return open_in_place();
        // Shared by all replacements in this process, while the process id keeps other processes
        // apart. Process 1234 saving a.bin first tries "a.bin.qz-1234-0"; a name already taken
        // moves on to the next number, up to 100 tries.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring name = target + L".qz-" + std::to_wstring(::GetCurrentProcessId()) +
                                      L"-" + std::to_wstring(counter++);
            // CREATE_NEW fails on an existing name, so a file left by someone else is never
            // overwritten.
            file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                // Recorded only after the file was created here, so the destructor cannot delete a
                // file it does not own.
                temporary = name;
                return true;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return failed(errno_from_error(error));
        }
        return failed(EEXIST);
    }

    bool write(const char *data, std::size_t size)
    {
        while (size > 0) {
            // WriteFile counts in 32 bits, so large data goes in pieces of at most 1 GiB: 2.5 GiB
            // is asked for as 1, 1 and 0.5.
            const DWORD piece = size > 0x40000000 ? 0x40000000 : DWORD(size);
            DWORD written = 0;
            if (!::WriteFile(file, data, piece, &written, nullptr))
                return failed(errno_from_error(::GetLastError()));
            // Success with nothing written would repeat this loop forever, so it is reported as a
            // full disk.
            if (written == 0)
                return failed(ENOSPC);
            data += written;
            size -= written;
        }
        return true;
    }

    bool commit()
    {
        if (in_place) {
            const HANDLE handle = file;
            file = INVALID_HANDLE_VALUE;
            return ::CloseHandle(handle) || failed(errno_from_error(::GetLastError()));
        }
        // A full disk or a failing device shows here at the latest.
        if (!::FlushFileBuffers(file))
            return failed(errno_from_error(::GetLastError()));
        // The member is reset before closing so that the destructor does not close the handle
        // again. The close has to precede the move, which an open handle without delete sharing
        // would block.
        const HANDLE handle = file;
        file = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle))
            return failed(errno_from_error(::GetLastError()));
        if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return failed(errno_from_error(::GetLastError()));
        // The temporary name is gone after the move; clearing it leaves the destructor nothing to
        // delete.
        temporary.clear();
        return true;
    }

    // Errno of the step that failed, 0 until then; read by report.
    int error = 0;

private:
    // A pipe or a character device (NUL, a serial port) is written into, as on Linux; opening
    // a pipe nobody serves fails at once. A disk opened by its device name is refused.
    bool open_in_place()
    {
        file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return failed(errno_from_error(::GetLastError()));
        // The name alone does not settle what was opened, so the handle's type decides. On refusal
        // the destructor closes it.
        const DWORD type = ::GetFileType(file);
        if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE)
            return failed(ENOTSUP);
        in_place = true;
        return true;
    }

    bool failed(int code)
    {
        // Returning false lets a step record its error and fail in one expression, as in
        // `CloseHandle(handle) || failed(...)`.
        error = code;
        return false;
    }

    std::wstring target;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool in_place = false;
};

bool report(bool done, const Replacement &replacement, int *error)
{
    if (error)
        *error = done ? 0 : replacement.error;
    return done;
}

} // namespace

bool replace_file(const std::string &path, const char *data, std::size_t size, int *error)
{
    Replacement replacement(path);
    const bool done = replacement.open() && replacement.write(data, size) && replacement.commit();
    return report(done, replacement, error);
}

bool replace_file_with_copy(const std::string &source, const std::string &target, int *error)
{
    // Opened before the replacement, so a source that cannot be read leaves no temporary file
    // behind.
    const HANDLE in =
        ::CreateFileW(native_path(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        if (error)
            *error = errno_from_error(::GetLastError());
        return false;
    }
    Replacement replacement(target);
    bool done = replacement.open();
    static char buffer[64 * 1024];
    int read_error = 0;
    // Ends on a failed read, on a read of 0 bytes, which is the end of the source, or on a failed
    // write. Only the end of the source leaves done true and lets commit run.
    while (done) {
        DWORD count = 0;
        if (!::ReadFile(in, buffer, sizeof buffer, &count, nullptr)) {
            read_error = errno_from_error(::GetLastError());
            done = false;
        }
        if (!done || count == 0)
            break;
        done = replacement.write(buffer, count);
    }
    ::CloseHandle(in);
    done = done && replacement.commit();
    // A read error is kept apart because the replacement knows only its own steps: its error would
    // still be 0 here.
    if (read_error != 0) {
        if (error)
            *error = read_error;
        return false;
    }
    return report(done, replacement, error);
}

bool is_write_error(int error)
{
    return error == ENOSPC || error == EFBIG || error == EIO;
}

} // namespace platform
