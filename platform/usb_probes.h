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
};

// The debug probes among the USB devices under `sysfs_root`/bus/usb/devices, by bus path.
// A CMSIS-DAP probe is a device whose product text contains "CMSIS-DAP" (v1 and v2 firmware
// alike); a J-Link is any device of vendor 0x1366. Interfaces, hubs and devices whose vendor
// cannot be read are passed over; an unreadable serial or product reads as empty.
std::vector<UsbProbe> list_usb_probes(const std::string &sysfs_root);

} // namespace platform
