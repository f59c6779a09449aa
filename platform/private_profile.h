#pragma once

#include <cstddef>
#include <string>

namespace platform {

// INI files read and written with the rules of the Windows private-profile functions:
// "[SECTION]" lines and "KEY=value" lines, section and key names compared without regard to
// ASCII case, blanks around names and values ignored, lines ending in "\n" or "\r\n". The
// first section of a name and the first key of a name in it count. Lines starting with ';'
// are comments.

// The value of `key` in `section` of the file's text, without the blanks around it and
// without one pair of enclosing quotes (" or '), cut to `buffer_size` - 1 bytes the way a
// buffer of `buffer_size` bytes holds it. Empty when the key is missing.
std::string profile_text_value(const std::string &text, const std::string &section,
                               const std::string &key, std::size_t buffer_size);

// The file's text after setting `key` to `value`: the key's line is replaced in place, or a
// new line goes after the last line of its section, or a new section goes at the end.
// Every other line is kept byte for byte. New lines end like the file's first line, "\r\n"
// when there is none.
std::string profile_text_with_value(const std::string &text, const std::string &section,
                                    const std::string &key, const std::string &value);

// The same on a file. A missing file reads as empty and is created by the first write. A
// write replaces the file whole, so one that fails leaves the file as it was.
std::string read_private_profile_string(const std::string &file, const std::string &section,
                                        const std::string &key, std::size_t buffer_size);
bool write_private_profile_string(const std::string &file, const std::string &section,
                                  const std::string &key, const std::string &value);

} // namespace platform
