// A helper that tests copy into a folder of their own, so that the launcher looks for the
// debug server beside it there. "launcher": runs the window's server launch once and prints
// its console output and its end.
// "window": presses Connect in a main window and prints the log and the actions once the
// session has ended. "exit": connects, puts up a progress pop-up, chooses File > Exit and
// prints the server's process id and whether the event loop ended.
#include "server/server_process.h"
#include "settings/debugger_settings.h"
#include "settings/tool_files.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>

namespace {

QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding(" ");
}

QByteArray end_text(const ServerEnd &end)
{
    switch (end.kind) {
    case ServerEnd::Kind::Missing:
        return "missing";
    case ServerEnd::Kind::FailedToStart:
        return "failed";
    case ServerEnd::Kind::Crashed:
        return "crashed%20" + QByteArray::number(end.code);
    case ServerEnd::Kind::Exited:
        break;
    }
    return "exited%20" + QByteArray::number(end.code);
}

int run_launcher(QCoreApplication &app)
{
    QTextStream out(stdout);
    ServerProcess server;
    QObject::connect(&server, &ServerProcess::console_output, &app, [&out](const QString &text) {
        out << "chunk " << encoded(text) << '\n';
        out.flush();
    });
    QObject::connect(&server, &ServerProcess::ended, &app, [&out, &app](const ServerEnd &end) {
        out << "end " << end_text(end) << '\n';
        out.flush();
        app.quit();
    });
    server.start(openocd_launch::window_launch(app_directory(),
                                               launch_settings(read_debugger_settings()), QString(),
                                               tool_files::user_scripts_folder()));
    return app.exec();
}

// Connect, Disconnect, Option Bytes and Settings: 1 for enabled, 0 for not.
QString action_states(const WindowDriver &w)
{
    QString states;
    for (const char *name :
         {"actionConnect", "actionDisconnect", "actionOption_Bytes", "actionSettings"})
        states += w.action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Prints the session and the actions ("state"), and the last log entry, each time the log
// grows, and once more ("final") when the session has ended.
int run_window()
{
    QTextStream out(stdout);
    WindowDriver w;
    auto report = [&out, &w](const char *key) {
        const Session::State state = w.session()->state();
        out << key << ' ' << (state == Session::State::Idle ? "idle" : "starting")
            << (state == Session::State::Connected ? "+connected" : "") << "%20" << action_states(w)
            << "%20" << encoded(w.log().section(QLatin1Char('\n'), -1)) << '\n';
        out.flush();
    };
    auto *log = w.find<QTextBrowser>("textBrowserLog");
    QObject::connect(log, &QTextBrowser::textChanged, log, [&report] { report("state"); });
    w.trigger("actionConnect");
    w.wait_for_idle(20000);
    report("final");
    out << "log " << encoded(w.log()) << '\n';
    out << "html " << encoded(w.log_html()) << '\n';
    return 0;
}

// Presses Connect, and while the session is still starting prints the state, the actions
// (Connect, Disconnect, Option Bytes, Settings) and the connection label; then Disconnect,
// and once idle the same again and how long the end took.
int run_connecting()
{
    QTextStream out(stdout);
    WindowDriver w;
    auto *label = w.find<QLabel>("connection_label");
    auto report = [&out, &w, label](const char *key) {
        const Session::State state = w.session()->state();
        out << key << ' '
            << (state == Session::State::Idle
                    ? "idle"
                    : (state == Session::State::Starting ? "starting" : "connected"))
            << "%20" << action_states(w) << "%20" << encoded(label->text()) << '\n';
        out.flush();
    };
    w.trigger("actionConnect");
    QTest::qWait(300);
    report("connecting");
    QElapsedTimer clock;
    clock.start();
    const bool ended = w.disconnect(20000);
    out << "ended_ms " << (ended ? clock.elapsed() : -1) << '\n';
    report("final");
    return 0;
}

int run_exit(QApplication &app)
{
    QTextStream out(stdout);
    WindowDriver w;
    w.window().show();
    w.trigger("actionConnect");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w.window(), [&] {
        if (!w.is_connected())
            return;
        poll.stop();
        out << "server " << w.session()->server_pid() << '\n';
        out.flush();
        w.progress_popup().show(QStringLiteral("Loading..."));
        w.trigger("actionExit");
    });
    poll.start(50);
    // Only a stuck loop gets this far.
    QTimer::singleShot(20000, &app, [&out] {
        out << "stuck\n";
        out.flush();
        std::_Exit(3);
    });
    const int status = app.exec();
    out << "exited " << status << '\n';
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "launcher") {
        QCoreApplication app(argc, argv);
        return run_launcher(app);
    }
    if (mode == "window") {
        QApplication app(argc, argv);
        return run_window();
    }
    if (mode == "connecting") {
        QApplication app(argc, argv);
        return run_connecting();
    }
    if (mode == "exit") {
        QApplication app(argc, argv);
        return run_exit(app);
    }
    return 2;
}
