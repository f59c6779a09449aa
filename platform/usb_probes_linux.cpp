#include "platform/usb_probes.h"

#include "platform/small_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char *segger_vendor_id = "1366";

// One sysfs attribute without its line end; false when it is missing or cannot be read.
bool read_attribute(const std::string &device, const char *name, std::string &value)
{
    if (read_small_file(device + "/" + name, value) != ReadResult::Ok) {
        value.clear();
        return false;
    }
    value = without_line_end(value);
    return true;
}

// Device entries are named by bus path ("1-1.4"); interfaces ("1-1.4:1.0") and root hubs
// ("usb1") are not devices a probe can be.
bool is_device_entry(const std::string &name)
{
    return !name.empty() && name.find(':') == std::string::npos && name.compare(0, 3, "usb") != 0 &&
           name[0] != '.';
}

std::vector<std::string> device_entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (is_device_entry(name) && ::stat((folder + "/" + name).c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string probe_driver(const std::string &vendor_id, const std::string &product)
{
    std::string vendor = vendor_id;
    std::transform(vendor.begin(), vendor.end(), vendor.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (vendor == segger_vendor_id)
        return "jlink";
    if (product.find("CMSIS-DAP") != std::string::npos)
        return "cmsis-dap";
    return {};
}

// "1" -> 1; nothing for anything but a device number of 1 to 999.
int device_number(const std::string &text)
{
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stoi(text);
}

// Whether this user may open the device's node as libusb does, for reading and writing.
// Opening usbfs claims nothing, so a server using the probe meanwhile is not disturbed. Only a
// refusal counts: a node that is missing or cannot be named says nothing about access.
bool node_accessible(const std::string &dev_root, const std::string &device)
{
    std::string bus_text;
    std::string number_text;
    read_attribute(device, "busnum", bus_text);
    read_attribute(device, "devnum", number_text);
    const int bus = device_number(bus_text);
    const int number = device_number(number_text);
    if (bus == 0 || number == 0)
        return true;
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, number);
    const int fd = ::open((dev_root + node).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

} // namespace

std::vector<UsbProbe> list_usb_probes(const std::string &sysfs_root, const std::string &dev_root)
{
    const std::string folder = sysfs_root + "/bus/usb/devices";
    std::vector<UsbProbe> probes;
    for (const std::string &name : device_entries(folder)) {
        const std::string device = folder + "/" + name;
        std::string vendor_id;
        if (!read_attribute(device, "idVendor", vendor_id))
            continue;
        UsbProbe probe;
        probe.bus_path = name;
        read_attribute(device, "product", probe.product);
        read_attribute(device, "serial", probe.serial);
        probe.driver = probe_driver(vendor_id, probe.product);
        if (probe.driver.empty())
            continue;
        probe.accessible = node_accessible(dev_root, device);
        probes.push_back(std::move(probe));
    }
    return probes;
}

} // namespace platform
