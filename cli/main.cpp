// qzvade: the tool's main job from the command line, on the same core as the window.
#include "cli/auto_command.h"
#include "cli/checked_output.h"
#include "cli/command_line.h"
#include "cli/gang_run.h"
#include "cli/probe_list.h"
#include "cli/record_commands.h"
#include "cli/tool_run.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <functional>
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
    if (invocation.command == cli::Command::Record || invocation.command == cli::Command::Serials)
        return record_commands::run(invocation, out, err);
    if (invocation.command == cli::Command::Probes) {
        const auto probes = probe_discovery::attached_probes();
        if (invocation.json)
            out << probe_list::json(probes) << '\n';
        else
            out << probe_list::lines(probes);
        return finish(ToolRun::Succeeded);
    }

    const bool terminal = ::isatty(STDERR_FILENO);
    std::unique_ptr<ToolRun> single;
    std::unique_ptr<GangRun> gang;
    std::unique_ptr<AutoCommand> automatic;
    QObject *run = nullptr;
    std::function<void()> interrupt;
    if (invocation.command == cli::Command::Auto) {
        automatic = std::make_unique<AutoCommand>(invocation, out, err, terminal);
        run = automatic.get();
        interrupt = [&automatic] { automatic->interrupt(); };
        QObject::connect(automatic.get(), &AutoCommand::finished, &app, &QCoreApplication::exit);
        QMetaObject::invokeMethod(automatic.get(), &AutoCommand::start, Qt::QueuedConnection);
    } else if (invocation.gang()) {
        gang = std::make_unique<GangRun>(invocation, out, err, terminal);
        run = gang.get();
        interrupt = [&gang] { gang->interrupt(); };
        QObject::connect(gang.get(), &GangRun::finished, &app, &QCoreApplication::exit);
        QMetaObject::invokeMethod(gang.get(), &GangRun::start, Qt::QueuedConnection);
    } else {
        single = std::make_unique<ToolRun>(invocation, out, err, ToolRun::Display{terminal, true});
        run = single.get();
        interrupt = [&single] { single->interrupt(); };
        QObject::connect(single.get(), &ToolRun::finished, &app, &QCoreApplication::exit);
        QMetaObject::invokeMethod(single.get(), &ToolRun::start, Qt::QueuedConnection);
    }
    const int signals_fd = platform::watch_termination_signals();
    QSocketNotifier interrupts(signals_fd, QSocketNotifier::Read);
    QObject::connect(&interrupts, &QSocketNotifier::activated, run, [&interrupt, signals_fd] {
        // One call per signal: automatic mode stops between boards on the first, at once on
        // the second.
        for (int count = platform::drain_termination_signals(signals_fd); count > 0; --count)
            interrupt();
    });
    return finish(app.exec());
}
