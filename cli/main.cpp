// qzvade: the tool's main job from the command line, on the same core as the window.
#include "cli/command_line.h"
#include "cli/tool_run.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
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

    ToolRun run(parsed.invocation, out, err);
    const int signals_fd = platform::watch_termination_signals();
    QSocketNotifier interrupts(signals_fd, QSocketNotifier::Read);
    QObject::connect(&interrupts, &QSocketNotifier::activated, &run, [&run, signals_fd] {
        char number = 0;
        while (::read(signals_fd, &number, 1) == 1) {
        }
        run.interrupt();
    });
    QObject::connect(&run, &ToolRun::finished, &app, &QCoreApplication::exit);
    QMetaObject::invokeMethod(&run, &ToolRun::start, Qt::QueuedConnection);
    return app.exec();
}
