#pragma once

#include "cli/command_line.h"
#include "record/production_record.h"

#include <QTextStream>

#include <memory>

// What `qzvade record` and `qzvade serials` share: the production record opened as the command
// line, QZ_RECORD or the settings file name it, and an error said as qzvade says it.
namespace cli::commands {

// The record, or null when its URL cannot be used (said on `err`).
std::unique_ptr<record::ProductionRecord> open_record(const Invocation &run, QTextStream &err);

// Says "qzvade: MESSAGE" on `err`; returns `code`.
int fail(QTextStream &err, int code, const QString &message);

} // namespace cli::commands
