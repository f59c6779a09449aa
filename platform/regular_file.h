#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct OpenedFile {
    enum class Status { Opened, NotRegular, Failed };
    Status status = Status::Failed;
    int descriptor = -1;    // Opened: open for reading, the caller's to close
    std::uint64_t size = 0; // Opened: the size when it was opened
    int error = 0;          // Failed: the errno of the step that failed
};

// Opens `path` for reading only when it names a regular file (links followed). The kind is
// looked at before the open, the open never waits, and the opened file is looked at again: a
// FIFO or a device, even one put in place in between, is refused at once instead of blocking
// the caller or reading without end.
OpenedFile open_regular_file(const std::string &path);

enum class RegularRead { Ok, Missing, NotRegular, TooLarge, Failed };

// Reads a regular file whole, as open_regular_file opens it, when it holds at most `max_size`
// bytes (read to its end, so a file that tells no size or grows is held to it too). `error`,
// when given, receives the errno of a Failed read.
RegularRead read_regular_file(const std::string &path, std::string &text, std::uint64_t max_size,
                              int *error = nullptr);

// Which file a path names: the same file left in place gives the same identity; a file put
// there anew (replaced, recreated, or its metadata changed) gives another.
struct FileIdentity {
    std::uint64_t volume = 0, index = 0, changed = 0;
    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && index == other.index && changed == other.changed;
    }
};

// False when `path` names no regular file.
bool regular_file_identity(const std::string &path, FileIdentity *identity);

} // namespace platform
