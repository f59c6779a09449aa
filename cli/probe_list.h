#pragma once

#include "platform/usb_probes.h"

#include <QByteArray>
#include <QString>

#include <vector>

// `qzvade probes`: the debug probes attached over USB, as text and as JSON.
namespace probe_list {

// The probes under QZ_SYSFS_ROOT (default /sys), as the downloader's scan reads it; of
// several with one serial number, only the first (by bus path).
std::vector<platform::UsbProbe> attached_probes();

// Probes with the same serial number are one probe to the debug server, which picks a probe
// by it: the first of each serial is kept. Probes without one are all kept.
std::vector<platform::UsbProbe> distinct(const std::vector<platform::UsbProbe> &probes);

// A field as a line shows it: control characters as "\xNN" and a backslash doubled, so that
// a device's text can neither break the line apart nor drive the terminal.
QString escaped(const std::string &text);

// One probe a line: driver, serial, product, USB bus path, separated by tabs, each escaped;
// "-" stands for an empty field so that every line has four.
QString lines(const std::vector<platform::UsbProbe> &probes);
// A JSON array of objects with driver, serial, product and bus_path.
QByteArray json(const std::vector<platform::UsbProbe> &probes);

} // namespace probe_list
