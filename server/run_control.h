#pragma once

#include <QString>

// Command texts of the run-control actions. Each ends with "targets", so that the server's
// target table, with the core's state, follows.
namespace run_control {

enum class Action { Halt, Resume, ResetInit, ResetRun, ResetHalt };

QString command(Action action);

// The target table alone: "targets\r\n", asked when a connection opens.
inline const QString targets_command = QStringLiteral("targets\r\n");

// Whether a command text runs "targets" as one of its lines, so that its reply carries the
// table.
bool asks_for_target_table(const QString &command);

// The state word of the target table's row ("halted", "running", ...); empty when `line` is
// no row of that table.
QString target_state(const QString &line);

} // namespace run_control
