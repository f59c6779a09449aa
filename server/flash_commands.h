#pragma once

#include "chip/memory_map.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Command texts of Program and Verify and the rules they depend on.
namespace flash_commands {

// The load address of a raw binary image.
constexpr quint32 raw_image_address = chip::flash_base;

// The longest command line the server's telnet port takes; longer ones are cut, which could
// leave a shorter command that still runs.
constexpr int max_command_line = 2559;

// True when the file name's last suffix is "bin" in any case: such an image carries no
// addresses of its own, so the command must give one.
bool is_raw_binary_image(const QString &path);

// Bytes as one double-quoted Tcl word of printable ASCII, which is all the server's telnet
// port passes on. Its interpreter turns the word back into exactly these bytes: \ " [ ] $ get
// a backslash, every other printable ASCII character stands for itself, and every other byte
// (line ends, control characters, each byte of a non-ASCII character) is written \xHH.
QString tcl_quoted(const QByteArray &bytes);

// The path's bytes as the file system names the file, quoted as above.
QString quoted_path(const QString &path);

// True when `program`'s second reading of its file name gives the name back: it wraps the
// name in braces and evaluates the flash commands once more, so a brace that closes early, or
// one that never closes, would cut the name or make it fail.
bool survives_program_braces(const QByteArray &bytes);

enum class PathUse { Program, Verify };

// What a program command asks for besides writing the image.
struct ProgramOptions {
    std::optional<quint32> address; // where a raw binary image goes; 0x08000000 when none
    bool verify = true;
    bool reset = true;
    // Skip Unchanged: the chip's checksums decide which sectors differ from the image, and
    // only those are erased and written.
    bool preverify = false;
};

// Why a path cannot be sent for `use`, in plain words for the user; empty when it can. A
// path is refused when its file system name is not valid UTF-8 (or the name cannot be formed
// at all), when Program's second reading would change it, or when the command line (with
// `options`, for Program) would be too long for the server.
QString path_refusal(const QString &path, PathUse use, const ProgramOptions &options = {});

// Why a file the tool writes for the server into a private temporary folder (a QTemporaryDir
// under TMPDIR: an image with a serial number, a completed copy) could not be sent for `use`,
// naming the folder; empty when it could. Checked before anything is taken or written.
QString temporary_folder_refusal(PathUse use, const ProgramOptions &options = {});

// "program \"<path>\" [0x08000000 ]verify reset\r\ntargets\r\n"; empty for a refused path. A
// relative path is taken from the current folder, since the server runs in another. Skip
// Unchanged is the caller's (ProgramOperation): the server's program always writes the whole
// image.
QString program_command(const QString &path, const ProgramOptions &options = {});

// "flash verify_image \"<path>\"[ 0x08000000]\r\n"; empty for a refused path.
QString verify_command(const QString &path, std::optional<quint32> address = std::nullopt);

// "verify_image \"<path>\"[ 0x08000000]\r\n": the target-level compare, which lists the bytes
// that differ ("diff 0 address 0x08000010. Was 0xff instead of 0x00") where the flash-level one
// names only the bank. Empty for a refused path.
QString compare_command(const QString &path, std::optional<quint32> address = std::nullopt);

// "verify_image_checksum \"<path>\" 0x<address> bin\r\n": the chip computes the checksum of
// memory from `address` over the length of the raw binary file at `path`, and the server
// compares it with the file's; the bytes are not read back. Empty for a refused path.
QString checksum_command(const QString &path, quint32 address);

// "verify_image \"<path>\" 0x<address> bin\r\n": the byte-wise compare of a raw binary file
// of the tool's own at `address`, the type named as for checksum_command. Empty for a refused
// path.
QString compare_range_command(const QString &path, quint32 address);

// "flash erase_sector 0 0 last\r\n"
QString erase_command();

// "flash erase_sector 0 <first> <last>\r\n": sectors first to last of bank 0.
QString erase_sectors_command(int first, int last);

// "flash write_image \"<path>\" 0x<address> bin\r\n": the raw binary file at `path` written at
// `address` into flash erased beforehand; the server erases nothing for it. Empty for a refused
// path.
QString write_range_command(const QString &path, quint32 address);

} // namespace flash_commands
