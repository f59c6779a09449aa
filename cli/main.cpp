// qzvade: the tool's main job from the command line, on the same core as the window.
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/gang_run.h"
#include "cli/running_command.h"
#include "cli/tool_run.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv)
{
    // Before anything opens a descriptor that could land on a closed standard one.
    const bool stdout_closed = CheckedOutput::reserve_standard_descriptors();
    QCoreApplication app(argc, argv);
    CheckedOutput output(stdout_closed ? -1 : STDOUT_FILENO);
    QTextStream out(&output);
    QTextStream err(stderr);
    // Whatever the run earned, output that did not arrive whole is no success.
    const auto finish = [&out, &err, &output](int code) {
        out.flush();
        if (!output.failed())
            return code;
        err << "qzvade: cannot write to standard output: " << output.reason() << '\n';
        err.flush();
        return code == ToolRun::Succeeded ? int(ToolRun::UsageOrFileError) : code;
    };

    const cli::ParseResult parsed = cli::parse_command_line(app.arguments());
    switch (parsed.kind) {
    case cli::ParseResult::Help:
    case cli::ParseResult::Version:
        out << parsed.text;
        return finish(ToolRun::Succeeded);
    case cli::ParseResult::UsageError:
        err << "qzvade: " << parsed.text << '\n';
        if (app.arguments().contains(QStringLiteral("--json")))
            out << ToolRun::json_report(QString(), ToolRun::UsageOrFileError, parsed.text) << '\n';
        return finish(ToolRun::UsageOrFileError);
    case cli::ParseResult::Run:
        break;
    }

    const cli::Invocation &invocation = parsed.invocation;
    const cli::CommandRow &command = *invocation.row;
    if (command.without_server)
        return finish(command.without_server(invocation, out, err));

    // A command with a run of its own, else a job on the device through a server per probe.
    const bool terminal = ::isatty(STDERR_FILENO);
    std::unique_ptr<RunningCommand> run;
    if (command.own_run)
        run = command.own_run(invocation, out, err, terminal);
    else if (invocation.gang())
        run = std::make_unique<GangRun>(invocation, out, err, terminal);
    else
        run = std::make_unique<ToolRun>(invocation, out, err, ToolRun::Display{terminal, true});
    QObject::connect(run.get(), &RunningCommand::finished, &app, &QCoreApplication::exit);
    QMetaObject::invokeMethod(
        run.get(), [&run] { run->start(); }, Qt::QueuedConnection);
    const int signals_fd = platform::watch_termination_signals();
    QSocketNotifier interrupts(signals_fd, QSocketNotifier::Read);
    QObject::connect(&interrupts, &QSocketNotifier::activated, run.get(), [&run, signals_fd] {
        // One call per signal: automatic mode stops between boards on the first, at once on
        // the second.
        for (int count = platform::drain_termination_signals(signals_fd); count > 0; --count)
            run->interrupt();
    });
    return finish(app.exec());
}
