#pragma once

#include "settings/debugger_settings.h"

#include <QString>

// A probe's serial number as it may go into the debug server's command line as one word and
// into a file name: letters, digits and ". _ : + -". Any other, typed, stored or found on a
// probe, is refused: it could be Tcl for the server or a path.
bool is_plain_serial(const QString &serial);

// The probe the window's debug server opens, kept in the settings file ("[probe]", key
// "serial"): empty for any probe. A stored serial that is not plain reads as empty.
QString read_probe_serial(const QString &path = settings_file_path());
// Stores `serial` (empty: any probe); false when it is not plain or the file could not be
// written.
bool write_probe_serial(const QString &serial, const QString &path = settings_file_path());
