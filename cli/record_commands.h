#pragma once

#include "cli/command_line.h"

#include <QTextStream>

// `qzvade record` and `qzvade serials`: the production record read, delivered, and its serial
// schemes defined, without a debug server. Each returns the exit code.
namespace record_commands {

int run(const cli::Invocation &invocation, QTextStream &out, QTextStream &err);

} // namespace record_commands
