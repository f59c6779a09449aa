#pragma once

#include "platform/usb_probes.h"

#include <optional>
#include <string>
#include <vector>

// The USB device list as Windows keeps it (its device instance ids and descriptions), read into
// probes. No system calls here: the Windows side gathers the entries, and this part builds on
// every system, so that its rules are tested everywhere.
namespace platform {

// What a device instance id of the USB bus says: "USB\VID_0D28&PID_0204\0240000032044E45" is
// the device itself, "USB\VID_0D28&PID_0204&MI_00\7&2A3B4C5D&0&0000" one function (interface)
// of a composite device.
struct UsbInstanceId {
    unsigned vendor = 0;
    unsigned product = 0;
    int interface = -1;   // the function's interface number; -1 for the device itself
    std::string instance; // the part after the last backslash
    // The instance part where the device reported a serial number: Windows takes that as the
    // instance; where there is none it makes one up, with '&' in it ("5&1A2B3C4D&0&2").
    std::string serial;
};

// Nothing for ids of other buses ("HID\...", "USBSTOR\..."), hubs without vendor and product
// ("USB\ROOT_HUB30\4&..."), and anything not of this form. Names and hex digits are read
// without regard to case.
std::optional<UsbInstanceId> parse_usb_instance_id(const std::string &id);

// One entry of the USB device list.
struct UsbDeviceEntry {
    std::string instance_id;
    std::string parent_instance_id; // a function's device; empty for a device
    std::string description;        // as the device reports it (product or interface string)
    std::string location;           // where it is plugged in ("Port_#0002.Hub_#0001")
};

// The probes among `entries`, by instance id: a CMSIS-DAP probe is a device whose description,
// or the description of one of its functions, contains "CMSIS-DAP" (v1 and v2 firmware
// alike); a J-Link is any device of vendor 0x1366. The product is the device's description,
// the bus path its location.
std::vector<UsbProbe> probes_from_usb_devices(const std::vector<UsbDeviceEntry> &entries);

} // namespace platform
