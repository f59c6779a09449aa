// qzvade: the tool's main job from the command line, on the same core as the window.
#include "cli/command_line.h"
#include "cli/gang_run.h"
#include "cli/probe_list.h"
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
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const cli::ParseResult parsed = cli::parse_command_line(app.arguments());
    switch (parsed.kind) {
    case cli::ParseResult::Help:
    case cli::ParseResult::Version:
        out << parsed.text;
        return ToolRun::Succeeded;
    case cli::ParseResult::UsageError:
        err << "qzvade: " << parsed.text << '\n';
        if (app.arguments().contains(QStringLiteral("--json")))
            out << ToolRun::json_report(QString(), ToolRun::UsageOrFileError, parsed.text) << '\n';
        return ToolRun::UsageOrFileError;
    case cli::ParseResult::Run:
        break;
    }

    const cli::Invocation &invocation = parsed.invocation;
    if (invocation.command == cli::Command::Probes) {
        const auto probes = probe_list::attached_probes();
        if (invocation.json)
            out << probe_list::json(probes) << '\n';
        else
            out << probe_list::lines(probes);
        return ToolRun::Succeeded;
    }

    const bool terminal = ::isatty(STDERR_FILENO);
    std::unique_ptr<ToolRun> single;
    std::unique_ptr<GangRun> gang;
    QObject *run = nullptr;
    std::function<void()> interrupt;
    if (invocation.gang()) {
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
        platform::drain_termination_signals(signals_fd);
        interrupt();
    });
    return app.exec();
}
