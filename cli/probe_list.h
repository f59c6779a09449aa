#pragma once

#include "server/probe_discovery.h"

#include <QByteArray>
#include <QString>

#include <vector>

// `qzvade probes`: the debug probes attached over USB (probe_discovery), as text and as JSON.
namespace probe_list {

// A field as a line shows it: control characters as "\xNN" and a backslash doubled, so that
// a device's text can neither break the line apart nor drive the terminal.
QString escaped(const std::string &text);

// One probe a line: driver, serial, product, USB bus path, separated by tabs, each escaped;
// "-" stands for an empty field so that every line has four. A probe this user may not open
// has a fifth, "not accessible".
QString lines(const std::vector<platform::UsbProbe> &probes);
// A JSON array of objects with driver, serial, product, bus_path and accessible.
QByteArray json(const std::vector<platform::UsbProbe> &probes);

} // namespace probe_list
