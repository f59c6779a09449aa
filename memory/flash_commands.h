#pragma once

#include <QString>

#include <optional>

// Command texts of Program and Verify and the rules they depend on.
namespace flash_commands {

// The load address of a raw binary image.
constexpr quint32 raw_image_address = 0x08000000;

// True when the file name's last suffix is "bin" in any case: such an image carries no
// addresses of its own, so the command must give one.
bool is_raw_binary_image(const QString &path);

// The path for use between double quotes on a server command line: the server evaluates
// lines with Tcl rules, so \ " [ ] $ get a backslash and the server sees the path as is.
QString quoted_path(const QString &path);

// What a program command asks for besides writing the image.
struct ProgramOptions {
    std::optional<quint32> address; // where a raw binary image goes; 0x08000000 when none
    bool verify = true;
    bool reset = true;
};

// "program \"<path>\" [0x08000000 ]verify reset\r\ntargets\r\n"
QString program_command(const QString &path, const ProgramOptions &options = {});

// "flash verify_image \"<path>\"[ 0x08000000]\r\n"
QString verify_command(const QString &path, std::optional<quint32> address = std::nullopt);

// "flash erase_sector 0 0 last\r\n"
QString erase_command();

} // namespace flash_commands
