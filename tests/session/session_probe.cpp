// A helper that tests copy into a folder of their own, so that the launcher looks for the
// debug server beside it there. "launcher": runs one COpenOCDThread and prints its signals.
// "window": presses Connect in a main window and prints the log and the actions once the
// session has ended.
#include "app/mainwindow.h"
#include "session/copenocdthread.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTextStream>

namespace {

QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding(" ");
}

int run_launcher(QCoreApplication &app)
{
    QTextStream out(stdout);
    COpenOCDThread thread;
    QObject::connect(&thread, &COpenOCDThread::openocd_console_stdout, &app, [&out](QString text) {
        out << "chunk " << encoded(text) << '\n';
        out.flush();
    });
    QObject::connect(&thread, &COpenOCDThread::openocd_thread_end, &app, [&out](int code) {
        out << "end " << code << '\n';
        out.flush();
    });
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);
    thread.start();
    const int status = app.exec();
    thread.wait();
    return status;
}

// Prints the session and the actions ("state"), and the last log entry, each time the log
// grows, and once more ("final") when the session has ended.
int run_window()
{
    QTextStream out(stdout);
    MainWindow window;
    auto *log = window.findChild<QTextBrowser *>(QStringLiteral("textBrowserLog"));
    auto report = [&out, &window, log](const char *key) {
        auto enabled = [&window](const char *name) {
            return int(window.findChild<QAction *>(QLatin1String(name))->isEnabled());
        };
        out << key << ' ' << (window.openocd_thread ? "starting" : "idle")
            << (window.connected ? "+connected" : "") << "%20" << enabled("actionConnect")
            << enabled("actionDisconnect") << enabled("actionOption_Bytes")
            << enabled("actionSettings") << "%20"
            << encoded(log->toPlainText().section(QLatin1Char('\n'), -1)) << '\n';
        out.flush();
    };
    QObject::connect(log, &QTextBrowser::textChanged, log, [&report] { report("state"); });
    window.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    QElapsedTimer clock;
    clock.start();
    while (window.openocd_thread && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    report("final");
    out << "log " << encoded(log->toPlainText()) << '\n';
    return 0;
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
    return 2;
}
