#pragma once

#include "platform/usb_probes.h"

#include <QByteArray>
#include <QString>

#include <vector>

// `qzvade probes`: the debug probes attached over USB, as text and as JSON.
namespace probe_list {

// The probes under QZ_SYSFS_ROOT (default /sys), as the downloader's scan reads it.
std::vector<platform::UsbProbe> attached_probes();

// One probe a line: driver, serial, product, USB bus path, separated by tabs; "-" stands
// for an empty field so that every line has four.
QString lines(const std::vector<platform::UsbProbe> &probes);
// A JSON array of objects with driver, serial, product and bus_path.
QByteArray json(const std::vector<platform::UsbProbe> &probes);

} // namespace probe_list
