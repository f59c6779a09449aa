#include "state_file.h"

#include "platform/file_replace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qzsim {

namespace {

void make_dirs(const std::string &dir)
{
    std::error_code ignored; // a folder that cannot be made fails the write that follows
    if (!dir.empty())
        std::filesystem::create_directories(std::filesystem::u8path(dir), ignored);
}

} // namespace

std::string default_state_path()
{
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
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/state";
    else
        base = "/tmp";
#endif
    return base + "/qz32f030-sim/chip.state";
}

bool read_state_file(const std::string &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_state_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        make_dirs(path.substr(0, slash));
    // The data reaches the disk before the new file takes the state's name.
    return platform::replace_file(path, reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace qzsim
