#pragma once

#include <string>
#include <vector>

namespace platform {

// A debug probe attached over USB.
struct UsbProbe {
    std::string driver;   // the debug server's adapter driver: "cmsis-dap" or "jlink"
    std::string serial;   // the device's serial number; empty when it has none
    std::string product;  // the device's product text
    std::string bus_path; // the USB bus path, e.g. "1-1.4"
    // False when this user may not open the device, so that no debug server started by them
    // can use it (no rule grants the access).
    bool accessible = true;
};

// The debug probes attached over USB. On Linux: the USB devices under
// `sysfs_root`/bus/usb/devices, by bus path; a CMSIS-DAP probe is a device whose product text
// contains "CMSIS-DAP" (v1 and v2 firmware alike), a J-Link any device of vendor 0x1366.
// Interfaces, hubs and devices whose vendor cannot be read are passed over; an unreadable
// serial or product reads as empty. A probe is not accessible when its device node,
// `dev_root`/bus/usb/BBB/DDD, is there but refuses to open for reading and writing, as the
// server's USB library opens it. On Windows: the USB device list (usb_device_list.h); both
// roots are Linux paths and go unused there.
std::vector<UsbProbe> list_usb_probes(const std::string &sysfs_root, const std::string &dev_root);

} // namespace platform
