/*
 * Both operations send a single command and judge its reply by the last target table row in it.
 * next_command() gives the command once and then an empty string, which tells the session to call
 * conclude(). A state word in the reply decides first; the server's reason for a failure is looked
 * for only when there is none.
 */
#include "core/run_control_operation.h"

#include "core/operation_rules.h"

using run_control::Action;

RunControlOperation::RunControlOperation(Action run_action) : action(run_action) {}

QString RunControlOperation::name() const
{
    switch (action) {
    case Action::Halt:
        return QStringLiteral("halt");
    case Action::Resume:
        return QStringLiteral("resume");
    default:
        return QStringLiteral("reset");
    }
}

QString RunControlOperation::next_command()
{
    if (sent)
        return QString();
    sent = true;
    return run_control::command(action);
}

namespace {

// The state word of the last table row among `lines`; empty when none.
QString last_target_state(const QStringList &lines)
{
    // Searched from the end because a reply can hold more than one row: with "halted" followed by
    // "running", the core's latest state is "running".
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString state = run_control::target_state(*line);
        if (!state.isEmpty())
            return state;
    }
    return QString();
}

} // namespace

QString RunControlOperation::target_state() const
{
    return last_target_state(reply_lines());
}

OperationResult RunControlOperation::conclude()
{
    // Resume and ResetRun must leave the core running; the other actions, Halt and ResetInit among
    // them, must leave it halted.
    const bool wants_running = action == Action::Resume || action == Action::ResetRun;
    const QString state = target_state();
    if (state == (wants_running ? QLatin1String("running") : QLatin1String("halted")))
        return OperationResult::succeeded(state);
    // A table did come but shows another state: a Halt that finds "running" fails with "the target
    // is running".
    if (!state.isEmpty())
        return OperationResult::failed(QStringLiteral("the target is ") + state);
    const QString reason = operation_rules::failure_reason(reply_lines());
    return OperationResult::failed(reason.isEmpty() ? QStringLiteral("no target table in the reply")
                                                    : reason);
}

QString TargetTableOperation::name() const
{
    return QStringLiteral("targets");
}

QString TargetTableOperation::next_command()
{
    if (sent)
        return QString();
    sent = true;
    return run_control::targets_command;
}

OperationResult TargetTableOperation::conclude()
{
    // Any state word is a success here, since this operation asks for the state and does not try
    // to change it.
    const QString state = last_target_state(reply_lines());
    if (!state.isEmpty())
        return OperationResult::succeeded(state);
    const QString reason = operation_rules::failure_reason(reply_lines());
    return OperationResult::failed(reason.isEmpty() ? QStringLiteral("no target table in the reply")
                                                    : reason);
}
