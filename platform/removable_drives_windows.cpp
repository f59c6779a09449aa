/*
 * Lists the removable drives that hold a medium by walking the drive letters and querying each
 * drive for its vendor, product and device number. list_removable_volumes filters by drive type
 * and has_medium, then opens one DriveHandle that query_identity and device_name both use.
 * storage_descriptor_field cuts the strings out of the raw descriptor. Sorting comes last, so a
 * false return leaves the entries found so far in letter order.
 */
#include "platform/removable_drives.h"

#include "platform/windows_text.h"

#include <algorithm>
#include <cstring>
#include <windows.h>
#include <winioctl.h>

namespace platform {
namespace {

// Closes the drive's handle at the end of the scope. The constructor does not report a failed
// open, so `handle` must be compared with INVALID_HANDLE_VALUE before use.
class DriveHandle {
public:
    explicit DriveHandle(wchar_t letter)
    {
        // The letter E gives "\\.\E:", the volume itself; a backslash at the end would name its
        // root directory instead.
        const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', letter, L':', L'\0'};
        // No access rights are needed for the storage queries, and none means no prompt
        // and no lock on the medium.
        handle = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    }
    ~DriveHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
    // A copy would close the same handle a second time.
    DriveHandle(const DriveHandle &) = delete;
    DriveHandle &operator=(const DriveHandle &) = delete;
    HANDLE handle;
};

bool has_medium(const wchar_t *root)
{
    // An empty card reader's drive is there without a volume.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    // With critical errors silenced, an empty drive makes this call fail instead of bringing up a
    // box that asks for a disk. The mode belongs to the whole process, so it is put back
    // afterwards.
    const bool ready =
        ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
    ::SetErrorMode(previous);
    return ready;
}

bool query_identity(HANDLE drive, std::string &vendor, std::string &product)
{
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    unsigned char buffer[1024] = {};
    DWORD returned = 0;
    // The answer is a fixed header with the strings behind it, in the same buffer. One shorter
    // than the header has no usable offsets.
    if (!::DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer,
                           sizeof buffer, &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return false;
    STORAGE_DEVICE_DESCRIPTOR descriptor;
    // Copied out, as a byte buffer need not be aligned for the structure.
    std::memcpy(&descriptor, buffer, sizeof descriptor);
    // Size may be larger than what fitted into the buffer; the smaller number keeps the offsets
    // within bytes that were really returned.
    const std::size_t size = std::min<std::size_t>(returned, descriptor.Size);
    vendor = storage_descriptor_field(buffer, size, descriptor.VendorIdOffset);
    product = storage_descriptor_field(buffer, size, descriptor.ProductIdOffset);
    return true;
}

// Without a device number the drive itself, such as "E:", serves as the device name.
std::string device_name(HANDLE drive, wchar_t letter)
{
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (::DeviceIoControl(drive, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                          sizeof number, &returned, nullptr))
        return "PhysicalDrive" + std::to_string(number.DeviceNumber);
    return std::string(1, char(letter)) + ":";
}

} // namespace

std::string storage_descriptor_field(const unsigned char *descriptor, std::size_t size,
                                     unsigned long offset)
{
    if (offset == 0 || offset >= size)
        return {};
    const auto *begin = reinterpret_cast<const char *>(descriptor) + offset;
    // The search stops at the descriptor's end: size 60 and offset 50 leave 10 bytes, and without
    // a NUL among them all 10 are taken.
    const auto *end = static_cast<const char *>(std::memchr(begin, '\0', size - offset));
    return std::string(begin, end ? end : begin + (size - offset));
}

bool list_removable_volumes(const RemovableScanRoots &, std::vector<RemovableVolume> &volumes)
{
    const DWORD drives = ::GetLogicalDrives();
    for (int index = 0; index < 26; ++index) {
        // Bit 0 stands for A, so a mask of 0x14 (bits 2 and 4) means C and E.
        if (!(drives & (1u << index)))
            continue;
        const wchar_t letter = wchar_t(L'A' + index);
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) != DRIVE_REMOVABLE || !has_medium(root))
            continue;
        const DriveHandle drive(letter);
        std::string vendor;
        std::string product;
        // A drive whose descriptor cannot be had is the counterpart of an unreadable field.
        if (drive.handle == INVALID_HANDLE_VALUE || !query_identity(drive.handle, vendor, product))
            return false;
        const std::string volume = std::string(1, char(letter)) + ":";
        volumes.push_back(
            {device_name(drive.handle, letter), volume, vendor, product, volume + "/"});
    }
    // Shorter names first puts PhysicalDrive2 before PhysicalDrive10. The sort is stable, so
    // volumes of one device stay in letter order; entries the caller already had in `volumes` are
    // sorted along.
    std::stable_sort(
        volumes.begin(), volumes.end(), [](const RemovableVolume &a, const RemovableVolume &b) {
            return a.device.size() != b.device.size() ? a.device.size() < b.device.size()
                                                      : a.device < b.device;
        });
    return true;
}

std::string decode_mount_table_field(const std::string &field)
{
    // Drive roots carry no escapes.
    return field;
}

} // namespace platform
