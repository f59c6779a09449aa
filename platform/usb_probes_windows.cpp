/*
 * Lists the devices Windows currently has on the USB bus and leaves the choice of probes to
 * probes_from_usb_devices. The loop in list_usb_probes fills one entry per enumerated node with
 * its own id, its parent's id, a description and a location, each fetched by a helper. The helpers
 * ask for the size first and the text second, and return an empty string when either step fails,
 * so one unreadable device does not end the listing.
 */
#include "platform/usb_probes.h"

#include "platform/usb_device_list.h"
#include "platform/windows_text.h"

#include <cwchar>
#include <windows.h>
// After windows.h, which they build on.
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

namespace platform {
namespace {

// DEVPKEY_Device_BusReportedDeviceDesc: the product string a device reports, and for one
// function of a composite device its interface string (where CMSIS-DAP v2 names itself).
const DEVPROPKEY bus_reported_description = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

std::string text_of(std::wstring text)
{
    // The buffers are sized with room for the terminating null, which would otherwise stay inside
    // the string and spoil comparisons. A text stored without one is fine too, since wcslen then
    // stops at the null that c_str() adds.
    text.resize(std::wcslen(text.c_str()));
    return windows::narrow(text);
}

std::string instance_id(HDEVINFO list, SP_DEVINFO_DATA &device)
{
    // The sizing call is bound to fail for want of a buffer, so its result is ignored and only the
    // size counts, in characters including the null.
    DWORD size = 0;
    ::SetupDiGetDeviceInstanceIdW(list, &device, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::wstring id(size, L'\0');
    if (!::SetupDiGetDeviceInstanceIdW(list, &device, &id[0], size, nullptr))
        return {};
    return text_of(id);
}

std::string parent_instance_id(DEVINST device)
{
    DEVINST parent = 0;
    ULONG length = 0;
    if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS ||
        ::CM_Get_Device_ID_Size(&length, parent, 0) != CR_SUCCESS)
        return {};
    // Unlike the SetupDi size, this length leaves out the terminating null, hence the extra
    // character.
    std::wstring id(length + 1, L'\0');
    if (::CM_Get_Device_IDW(parent, &id[0], length + 1, 0) != CR_SUCCESS)
        return {};
    return text_of(id);
}

std::string string_property(HDEVINFO list, SP_DEVINFO_DATA &device, const DEVPROPKEY &key)
{
    DEVPROPTYPE type = 0;
    DWORD size = 0;
    ::SetupDiGetDevicePropertyW(list, &device, &key, &type, nullptr, 0, &size, 0);
    // A missing property does not come back as a string type, so this also covers a device that
    // reports nothing. The size is in bytes: 22 bytes make 11 characters, the null among them.
    if (type != DEVPROP_TYPE_STRING || size < sizeof(wchar_t))
        return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::SetupDiGetDevicePropertyW(list, &device, &key, &type, reinterpret_cast<PBYTE>(&text[0]),
                                     size, nullptr, 0))
        return {};
    return text_of(text);
}

std::string registry_text(HDEVINFO list, SP_DEVINFO_DATA &device, DWORD property)
{
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, nullptr, 0, &size);
    if (type != REG_SZ || size < sizeof(wchar_t))
        return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type,
                                             reinterpret_cast<PBYTE>(&text[0]), size, nullptr))
        return {};
    return text_of(text);
}

} // namespace

std::vector<UsbProbe> list_usb_probes(const std::string &, const std::string &)
{
    // Every device the USB bus enumerated, whatever its class: the devices themselves and the
    // functions of composite ones.
    const HDEVINFO list =
        ::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE)
        return {};
    std::vector<UsbDeviceEntry> entries;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure when it is not set beforehand.
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(list, index, &device); ++index) {
        UsbDeviceEntry entry;
        entry.instance_id = instance_id(list, device);
        entry.parent_instance_id = parent_instance_id(device.DevInst);
        entry.description = string_property(list, device, bus_reported_description);
        // Devices that report no text of their own fall back on the description Windows has stored
        // for them.
        if (entry.description.empty())
            entry.description = registry_text(list, device, SPDRP_DEVICEDESC);
        entry.location = registry_text(list, device, SPDRP_LOCATION_INFORMATION);
        entries.push_back(std::move(entry));
    }
    ::SetupDiDestroyDeviceInfoList(list);
    return probes_from_usb_devices(entries);
}

} // namespace platform
