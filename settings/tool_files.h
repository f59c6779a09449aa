#pragma once

#include <QString>

// Where the files the tool writes live. A copy whose folder can be written (a portable copy,
// the zip, a build tree) keeps the settings file beside the executable and config.tcl among the
// debug server's scripts. An installed copy whose folder this user may not write (under /opt,
// /usr or Program Files) keeps both in the user's configuration folder: the settings file
// there, config.tcl in a scripts folder of its own that the server searches first.
namespace tool_files {

// Whether this copy keeps its files in the user's folder: its executable's folder cannot be
// written (tried once per process, with a file made and removed) and the user has a
// configuration folder.
bool per_user();

// $XDG_CONFIG_HOME/qz-vade32 (else ~/.config/qz-vade32); on Windows qz-vade32 in the roaming
// application data folder. Empty when the user has no configuration folder.
QString user_folder();

// The settings file when QZ_VADE32_SETTINGS names none.
QString default_settings_file();

// The folder the window's debug server is told to search first for config.tcl, which the tool
// writes there; empty where config.tcl goes among the server's own scripts.
QString user_scripts_folder();

} // namespace tool_files
