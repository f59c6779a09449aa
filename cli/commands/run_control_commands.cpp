// qzvade halt, resume and reset [--halt]: the core stopped, let run, or reset; the core's state
// after it is told.
#include "cli/command_line.h"
#include "cli/device_job.h"
#include "cli/tool_run.h"
#include "core/run_control_operation.h"

namespace cli::commands {
namespace {

using run_control::Action;

// One job serves halt, resume and both kinds of reset. The action is fixed when the row's factory
// makes the job and is handed to the operation in start().
class RunControlJob : public DeviceJob {
public:
    explicit RunControlJob(Action action) : action(action) {}

    void start(Run &run) override
    {
        // The callback sees successes only, since a failure ends the run by itself. It holds `run`
        // by reference, so the run has to outlive the operation.
        run.run(new RunControlOperation(action), [&run](const OperationResult &result) {
            run.report(QStringLiteral("target_state"), result.message);
            // --quiet drops only this line; the state has already gone into the report.
            if (!run.command_line().quiet)
                run.err() << "qz32f030.cpu " << result.message << '\n';
            // Comes last because it ends the run: what the report should hold must be added before
            // it.
            run.conclude(ToolRun::Succeeded);
        });
    }

private:
    Action action;
};

// Has nothing to refuse, so it returns the empty string that means accepted.
QString read_reset(const QCommandLineParser &parser, const QStringList &, Invocation &run)
{
    run.halt = parser.isSet(QStringLiteral("halt"));
    return QString();
}

} // namespace

CommandRow halt_command()
{
    CommandRow row;
    row.name = "halt";
    row.summary = "Stop the core.";
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<RunControlJob>(Action::Halt);
    };
    return row;
}

CommandRow resume_command()
{
    CommandRow row;
    row.name = "resume";
    row.summary = "Let the core run.";
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<RunControlJob>(Action::Resume);
    };
    return row;
}

CommandRow reset_command()
{
    CommandRow row;
    row.name = "reset";
    row.synopsis = "[--halt]";
    row.summary = "Reset the core and let it run, or stop it at the reset vector.";
    row.options = {{QStringLiteral("halt"), QStringLiteral("Stop at the reset vector.")}};
    row.read = read_reset;
    // The choice is made when the job is created, from the flag read_reset() stored.
    row.device_job = [](const Invocation &run) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<RunControlJob>(run.halt ? Action::ResetHalt : Action::ResetRun);
    };
    return row;
}

} // namespace cli::commands
