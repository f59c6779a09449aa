#pragma once

#include <string>
#include <vector>

namespace platform {

// One mounted volume of a removable block device: the device itself or one of its partitions.
struct RemovableVolume {
    std::string device;      // kernel name of the whole device, e.g. "sdb"
    std::string volume;      // kernel name of the mounted block device, e.g. "sdb1"
    std::string vendor;      // raw bytes of the SCSI vendor field (sysfs line end removed)
    std::string product;     // raw bytes of the SCSI product field (sysfs line end removed)
    std::string mount_point; // with the mount table's octal escapes decoded
};

// Where the scan looks: normally "/sys" and "/proc/self/mountinfo".
struct RemovableScanRoots {
    std::string sysfs_root;
    std::string mountinfo_path;
};

// Every mounted volume of every block device whose "removable" reads 1, ordered by device
// name and then volume name (shorter names first, so sdb2 comes before sdb10). Volumes of
// one device that is not mounted anywhere are not listed. Returns false, with `volumes`
// holding what was found so far, when the vendor or product of a mounted removable device
// exists but cannot be read, or when the mount table cannot be read.
bool list_removable_volumes(const RemovableScanRoots &roots, std::vector<RemovableVolume> &volumes);

// Undoes the mount table's escapes: a backslash and three octal digits stand for one byte
// ("\040" is a space).
std::string decode_mount_table_field(const std::string &field);

#ifdef _WIN32
// On Windows the scan roots are not used: the drives are the logical drives of type
// removable that hold a medium, "device" is "PhysicalDrive<n>", "volume" the drive ("E:"),
// the mount point its root ("E:/"), and vendor and product come from the storage device
// descriptor.

// A text field of a storage device descriptor of `size` bytes, given by its offset: the bytes
// up to its NUL or the end of the descriptor; empty when the offset is 0 (not reported) or
// lies outside the descriptor.
std::string storage_descriptor_field(const unsigned char *descriptor, std::size_t size,
                                     unsigned long offset);
#endif

} // namespace platform
