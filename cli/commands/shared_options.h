#pragma once

#include "cli/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

// Options that several commands take with one meaning, and how they are read.
namespace cli::commands {

QCommandLineOption image_address_option();  // --address ADDR: where a .bin image goes
QCommandLineOption serial_scheme_option();  // --serial-scheme NAME
QCommandLineOption skip_unchanged_option(); // --skip-unchanged
QCommandLineOption allow_protect_option();  // --allow-protect

// The image's --address: a refusal when it is no number or the image carries its own
// addresses (the server would add this one to them).
QString take_image_address(const QCommandLineParser &parser, Invocation &run);
QString take_serial_scheme(const QCommandLineParser &parser, Invocation &run);

} // namespace cli::commands
