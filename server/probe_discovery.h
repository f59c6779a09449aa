#pragma once

#include "platform/usb_probes.h"

#include <QString>
#include <QStringList>

#include <vector>

// The debug probes attached over USB, as both front ends list them: `qzvade probes`, qzvade's
// gang runs and the window's Settings.
namespace probe_discovery {

// The probes under QZ_SYSFS_ROOT (default /sys), as the downloader's scan reads it, their
// device nodes under QZ_DEV_ROOT (default /dev); of several with one serial number, only the
// first (by bus path).
std::vector<platform::UsbProbe> attached_probes();

// Probes with the same serial number are one probe to the debug server, which picks a probe
// by it: the first of each serial is kept. Probes without one are all kept.
std::vector<platform::UsbProbe> distinct(const std::vector<platform::UsbProbe> &probes);

} // namespace probe_discovery
