#pragma once

#include <QStringList>

// Which settings file and which config.tcl this copy of the tool uses, and why, one line each:
// for `qzvade --version --verbose` and Help > About.
namespace files_in_force {

QStringList lines();

} // namespace files_in_force
