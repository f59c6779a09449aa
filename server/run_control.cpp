/*
 * Gives the command text for each run-control action and reads the core's state back from the
 * table that the trailing "targets" brings. The reading of lines is left to server_dialect.
 */
#include "server/run_control.h"

#include "server/server_dialect.h"

#include <QStringList>

#include <algorithm>

namespace run_control {

QString command(Action action)
{
    switch (action) {
    case Action::Halt:
        return QStringLiteral("halt\r\ntargets\r\n");
    case Action::Resume:
        return QStringLiteral("resume\r\ntargets\r\n");
    case Action::ResetInit:
        return QStringLiteral("reset init\r\ntargets\r\n");
    case Action::ResetRun:
        return QStringLiteral("reset run\r\ntargets\r\n");
    case Action::ResetHalt:
        return QStringLiteral("reset halt\r\ntargets\r\n");
    }
    return QString();
}

bool asks_for_target_table(const QString &command)
{
    // "halt\r\ntargets\r\n" splits into "halt\r", "targets\r" and an empty piece; trimming takes
    // off the CR, and the whole line must then equal the word.
    const QStringList lines = command.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.trimmed() == QLatin1String("targets");
    });
}

QString target_state(const QString &line)
{
    const server_dialect::Line read = server_dialect::classify(line);
    return read.kind == server_dialect::Kind::CoreState ? read.detail : QString();
}

} // namespace run_control
