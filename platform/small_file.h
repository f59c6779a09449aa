#pragma once

#include <string>

namespace platform {

enum class ReadResult { Ok, Missing, Failed };

// Reads a small file (a sysfs attribute, a mount table) whole. Missing when it does not exist,
// Failed when it exists but cannot be read.
ReadResult read_small_file(const std::string &path, std::string &text);

// The text without one trailing "\n", as sysfs attributes end.
std::string without_line_end(std::string text);

} // namespace platform
