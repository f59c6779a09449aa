/*
 * Picks debug probes out of a list of Windows USB device entries and names a driver for each,
 * working on the given strings alone. parse_usb_instance_id takes an id apart with split and
 * hex_field. probes_from_usb_devices uses it in two passes: the first groups interface entries
 * under their parent's id, the second judges each whole device by its vendor number, its own
 * description and those of its interfaces.
 */
#include "platform/usb_device_list.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace platform {
namespace {

// This vendor number alone is enough for the "jlink" driver, whatever the description says.
constexpr unsigned segger_vendor = 0x1366;

std::string upper(std::string text)
{
    // The characters pass as unsigned char because toupper is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Empty parts are kept ("a&&b" gives three), and there is at least one part even for empty text,
// so parts[0] always exists.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // When no separator is left, the length reaches past the text and substr cuts it to the
        // rest.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "VID_0D28" with `name` "VID_" and 4 digits: the number; nothing for any other form.
std::optional<unsigned> hex_field(const std::string &field, const char *name, std::size_t digits)
{
    const std::string prefix = name;
    if (field.size() != prefix.size() + digits || upper(field.substr(0, prefix.size())) != prefix)
        return std::nullopt;
    const std::string number = field.substr(prefix.size());
    if (!std::all_of(number.begin(), number.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return std::nullopt;
    // The callers ask for 4 digits at most, all checked above, so stoul neither throws nor
    // overflows: "0D28" gives 3368.
    return unsigned(std::stoul(number, nullptr, 16));
}

} // namespace

// "USB\VID_0D28&PID_0204&MI_01\6&1a&0&1" gives interface 1 and no serial; without the MI_ field
// and with "0240" at the end, "0240" is the serial.
std::optional<UsbInstanceId> parse_usb_instance_id(const std::string &id)
{
    const std::vector<std::string> parts = split(id, '\\');
    if (parts.size() != 3 || upper(parts[0]) != "USB" || parts[2].empty())
        return std::nullopt;
    const std::vector<std::string> fields = split(parts[1], '&');
    if (fields.size() < 2 || fields.size() > 3)
        return std::nullopt;
    const auto vendor = hex_field(fields[0], "VID_", 4);
    const auto product = hex_field(fields[1], "PID_", 4);
    if (!vendor || !product)
        return std::nullopt;
    UsbInstanceId parsed;
    parsed.vendor = *vendor;
    parsed.product = *product;
    if (fields.size() == 3) {
        const auto interface = hex_field(fields[2], "MI_", 2);
        if (!interface)
            return std::nullopt;
        parsed.interface = int(*interface);
    }
    parsed.instance = parts[2];
    // Windows makes up an instance with "&" in it when the device reports no serial number, so it
    // is not passed on as one.
    if (parsed.interface < 0 && parsed.instance.find('&') == std::string::npos)
        parsed.serial = parsed.instance;
    return parsed;
}

std::vector<UsbProbe> probes_from_usb_devices(const std::vector<UsbDeviceEntry> &entries)
{
    // Instance ids are compared as Windows compares them, without regard to case.
    std::map<std::string, std::vector<const UsbDeviceEntry *>> functions;
    for (const UsbDeviceEntry &entry : entries) {
        const auto parsed = parse_usb_instance_id(entry.instance_id);
        if (parsed && parsed->interface >= 0)
            functions[upper(entry.parent_instance_id)].push_back(&entry);
    }
    const auto names_cmsis_dap = [](const UsbDeviceEntry &entry) {
        return entry.description.find("CMSIS-DAP") != std::string::npos;
    };
    // The upper-case id as key drops duplicates, the first entry winning since emplace does not
    // replace, and puts the result in the order of the ids.
    std::map<std::string, UsbProbe> probes;
    for (const UsbDeviceEntry &entry : entries) {
        const auto parsed = parse_usb_instance_id(entry.instance_id);
        if (!parsed || parsed->interface >= 0)
            continue;
        UsbProbe probe;
        probe.serial = parsed->serial;
        probe.product = entry.description;
        probe.bus_path = entry.location;
        // A device without interface entries gets an empty list here, for which any_of is false.
        const auto &children = functions[upper(entry.instance_id)];
        if (parsed->vendor == segger_vendor)
            probe.driver = "jlink";
        else if (names_cmsis_dap(entry) ||
                 std::any_of(children.begin(), children.end(),
                             [&](const UsbDeviceEntry *child) { return names_cmsis_dap(*child); }))
            probe.driver = "cmsis-dap";
        if (!probe.driver.empty())
            probes.emplace(upper(entry.instance_id), std::move(probe));
    }
    std::vector<UsbProbe> listed;
    for (auto &entry : probes)
        listed.push_back(std::move(entry.second));
    return listed;
}

} // namespace platform
