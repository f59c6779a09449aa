// Feeds arbitrary bytes as a configuration file to the private-profile reader and writer.
// The first input byte picks the key and value to write; the rest is the file's text.
#include "platform/private_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char *const keys[] = {"MODE", "PROGFILE", "FLASH_OPTR", "mode", "Key1"};
const char *const values[] = {"SWD", "20240315.bin", "", "0x0000BEAA", "a=b"};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string key = keys[data[0] % 5];
    const std::string value = values[(data[0] / 5) % 5];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    for (const char *section : {"CONFIG", "config", "Other"}) {
        const std::string before = platform::profile_text_value(text, section, key, 260);
        require(before.size() <= 259);
        const std::string other_before = platform::profile_text_value(text, section, "OTHER", 260);

        const std::string written = platform::profile_text_with_value(text, section, key, value);
        // The key reads back as written, other keys keep their values, and writing the same
        // value again changes nothing.
        require(platform::profile_text_value(written, section, key, 260) == value);
        require(platform::profile_text_value(written, section, "OTHER", 260) == other_before);
        require(platform::profile_text_with_value(written, section, key, value) == written);
        // One line changes, or up to three are added (a line end, a section, the key); no
        // line of the old text goes away.
        const auto lines_before = std::count(text.begin(), text.end(), '\n');
        const auto lines_after = std::count(written.begin(), written.end(), '\n');
        require(lines_after >= lines_before && lines_after <= lines_before + 3);
    }
    return 0;
}
