/*
 * Chooses the path of the chip's state file from the environment and moves its bytes between disk
 * and memory in one piece. Reading and writing go through the platform helpers, whose error number
 * becomes the text in `problem`. Nothing is kept between calls, so the caller holds both the path
 * and the bytes.
 */
#include "state_file.h"

#include "platform/file_replace.h"
#include "platform/regular_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qzsim {

namespace {

// A state is a few words and the flash; a file much larger is none.
constexpr std::uint64_t max_state_size = 1024 * 1024;

void make_dirs(const std::string &dir)
{
    std::error_code ignored; // a folder that cannot be made fails the write that follows
    if (!dir.empty())
        std::filesystem::create_directories(std::filesystem::u8path(dir), ignored);
}

} // namespace

std::string default_state_path()
{
    // A variable set to nothing counts as unset here and in the choices below.
    if (const char *p = std::getenv("QZSIM_STATE"); p && *p)
        return p;
    std::string base;
#ifdef _WIN32
    if (const char *local = std::getenv("LOCALAPPDATA"); local && *local)
        base = local;
    else if (const char *temp = std::getenv("TEMP"); temp && *temp)
        base = temp;
    else
        base = ".";
#else
    // A relative XDG_STATE_HOME is passed over, as the state would otherwise depend on the working
    // directory.
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/state";
    else
        base = "/tmp";
#endif
    return base + "/qz32f030-sim/chip.state";
}

bool read_state_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &problem)
{
    // Cleared first, so a missing or unreadable file never leaves the caller with earlier bytes.
    bytes.clear();
    std::string text;
    int error = 0;
    switch (platform::read_regular_file(path, text, max_state_size, &error)) {
    case platform::RegularRead::Ok:
        bytes.assign(text.begin(), text.end());
        return true;
    case platform::RegularRead::Missing:
        return true;
    case platform::RegularRead::NotRegular:
        problem = "not a regular file";
        return false;
    case platform::RegularRead::TooLarge:
        problem = "larger than any state";
        return false;
    case platform::RegularRead::Failed:
        // Only this case goes on to the system's error text; the refusals above carry their own
        // words.
        break;
    }
    problem = std::strerror(error);
    return false;
}

bool write_state_file(const std::string &path, const std::vector<uint8_t> &bytes,
                      std::string &problem)
{
    // "chip.state" has no folder to make; "/chip.state" gives an empty one, which make_dirs skips.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        make_dirs(path.substr(0, slash));
    int error = 0;
    if (platform::replace_file(path, reinterpret_cast<const char *>(bytes.data()), bytes.size(),
                               &error))
        return true;
    problem = std::strerror(error);
    return false;
}

} // namespace qzsim
