#include "platform/removable_drives.h"

#include "platform/small_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Kernel names sort as the kernel hands them out: sdz before sdaa, sdb2 before sdb10.
bool name_before(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::vector<std::string> subdirectory_names(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::stat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), name_before);
    return names;
}

std::vector<std::string> split_fields(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t space = line.find(' ', start);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// "major:minor" -> first mount point of that block device's whole file system.
bool read_mount_points(const std::string &path, std::map<std::string, std::string> &mounts)
{
    std::string text;
    if (read_small_file(path, text) != ReadResult::Ok)
        return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const auto fields = split_fields(text.substr(start, end - start));
        start = end + 1;
        // id, parent id, major:minor, root inside the file system, mount point, ...
        if (fields.size() < 5)
            continue;
        // A bind mount of a folder is not the drive's root.
        if (fields[3] != "/")
            continue;
        mounts.emplace(fields[2], decode_mount_table_field(fields[4]));
    }
    return true;
}

} // namespace

std::string decode_mount_table_field(const std::string &field)
{
    std::string decoded;
    decoded.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto is_octal = [&](size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && is_octal(i + 1) && is_octal(i + 2) && is_octal(i + 3)) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                decoded.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        decoded.push_back(field[i]);
    }
    return decoded;
}

bool list_removable_volumes(const RemovableScanRoots &roots, std::vector<RemovableVolume> &volumes)
{
    std::map<std::string, std::string> mounts;
    if (!read_mount_points(roots.mountinfo_path, mounts))
        return false;

    const std::string block_root = roots.sysfs_root + "/block";
    for (const std::string &device : subdirectory_names(block_root)) {
        const std::string device_dir = block_root + "/" + device;
        std::string removable;
        // Like a drive whose type is not removable: not ours to look at.
        if (read_small_file(device_dir + "/removable", removable) != ReadResult::Ok ||
            trimmed(removable) != "1")
            continue;

        std::vector<std::pair<std::string, std::string>> mounted; // volume, mount point
        std::vector<std::string> candidates{device};
        for (const std::string &child : subdirectory_names(device_dir)) {
            std::string ignored;
            if (read_small_file(device_dir + "/" + child + "/partition", ignored) == ReadResult::Ok)
                candidates.push_back(child);
        }
        for (const std::string &volume : candidates) {
            const std::string volume_dir =
                volume == device ? device_dir : device_dir + "/" + volume;
            std::string numbers;
            if (read_small_file(volume_dir + "/dev", numbers) != ReadResult::Ok)
                continue;
            const auto mount = mounts.find(trimmed(numbers));
            if (mount != mounts.end())
                mounted.emplace_back(volume, mount->second);
        }
        // An empty card reader or an unmounted stick has no drive to offer.
        if (mounted.empty())
            continue;

        // A field the device does not report at all reads as empty; one that is there but
        // cannot be read is the counterpart of a failed descriptor query.
        std::string vendor;
        std::string product;
        if (read_small_file(device_dir + "/device/vendor", vendor) == ReadResult::Failed ||
            read_small_file(device_dir + "/device/model", product) == ReadResult::Failed)
            return false;
        for (const auto &[volume, mount_point] : mounted)
            volumes.push_back(
                {device, volume, without_line_end(vendor), without_line_end(product), mount_point});
    }
    return true;
}

} // namespace platform
