// Device read and Program through the tool, each against a raw telnet client that sends the
// same command to the same debug-server stand-in, in the same run.
#include "app/connection/target_connection.h"
#include "app/mainwindow.h"
#include "app/memory/device_page.h"
#include "app/memory/file_dialogs.h"
#include "app/progress_popup.h"
#include "settings/debugger_settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int block = 64 * 1024;

// Runs the event loop until `done` holds, checking every millisecond; the loop sleeps in
// between instead of spinning, so the debug server keeps its core.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 60000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return done();
}

// Notes the moment the "Programing..." window goes away, i.e. the write end event.
class WriteEndWatcher : public QObject {
public:
    WriteEndWatcher() { qApp->installEventFilter(this); }
    ~WriteEndWatcher() override { qApp->removeEventFilter(this); }
    bool ended = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("LoadingWidget")) {
            auto *label = watched->findChild<QLabel *>(QStringLiteral("label"));
            if (label && label->text() == QLatin1String("Programing..."))
                connect(watched, &QObject::destroyed, this, [this] { ended = true; });
        }
        return false;
    }
};

// A bare telnet client: waits for text with blocking reads only.
class RawClient {
public:
    bool open()
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), 4444);
        if (!socket.waitForConnected(5000))
            return false;
        return read_until([](const QByteArray &text) { return text.endsWith("> "); });
    }
    bool read_until(const std::function<bool(const QByteArray &)> &done)
    {
        while (!done(buffer))
            if (!socket.waitForReadyRead(60000))
                return false;
            else
                buffer += socket.readAll();
        return true;
    }
    // Drops what other sessions' commands left in the stream (the server copies its log
    // messages, such as flash progress, to every session).
    void drain()
    {
        socket.readAll();
        while (socket.waitForReadyRead(100))
            socket.readAll();
    }
    void send(const QByteArray &command)
    {
        buffer.clear();
        socket.write(command);
        socket.flush();
    }
    QTcpSocket socket;
    QByteArray buffer;
};

bool fail(const MainWindow &window, const char *what)
{
    std::fprintf(stderr, "%s\nlog:\n%s\n", what,
                 qPrintable(window.findChild<QTextBrowser *>(QStringLiteral("textBrowserLog"))
                                ->toPlainText()
                                .right(2000)));
    return false;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double tool_program, raw_program, tool_read, raw_read;
};

// Connects the tool, then alternates Program and Read through the tool with the same
// commands from a raw client, `runs` times each; medians.
bool measure(MainWindow &window, const QString &image_path, const QByteArray &image, int runs,
             Figures *figures)
{
    window.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    if (!wait_until(
            [&] { return window.findChild<TargetConnection *>()->session().is_connected(); }))
        return fail(window, "could not connect to the debug server");
    const file_dialogs::Responder previous = file_dialogs::set_responder(
        [&image_path](const file_dialogs::Request &) { return image_path; });
    window.findChild<QAction *>(QStringLiteral("actionFileOpen"))->trigger();
    file_dialogs::set_responder(previous);
    RawClient raw;
    if (!raw.open())
        return fail(window, "raw client could not connect");

    std::vector<double> tool_program, raw_program, tool_read, raw_read;
    const QByteArray program_command =
        "program \"" + QFile::encodeName(image_path) + "\" 0x08000000 verify reset\r\ntargets\r\n";
    for (int run = 0; run < runs; ++run) {
        // Program: click to the write end event, against the raw client's "write end" line.
        {
            const auto table_rows = [&] {
                return window.findChild<QTextBrowser *>(QStringLiteral("textBrowserLog"))
                    ->toPlainText()
                    .count(QStringLiteral("cortex_m")); // the target table's row
            };
            const int rows_before = table_rows();
            WriteEndWatcher watcher;
            QElapsedTimer timer;
            timer.start();
            window.findChild<QAction *>(QStringLiteral("actionProgram"))->trigger();
            if (!wait_until([&] { return watcher.ended; }))
                return fail(window, "no write end");
            tool_program.push_back(timer.nsecsElapsed() / 1e6);
            // Let the verify and the target table arrive before the next command.
            wait_until([&] { return table_rows() > rows_before; });
        }
        {
            raw.drain();
            QElapsedTimer timer;
            timer.start();
            raw.send(program_command);
            if (!raw.read_until(
                    [](const QByteArray &text) { return text.contains("qz32f030_write end"); }))
                return fail(window, "raw program got no write end");
            raw_program.push_back(timer.nsecsElapsed() / 1e6);
            raw.read_until([](const QByteArray &text) {
                return text.contains("TargetName") && text.endsWith("> ");
            });
            // The tool's session sees the raw client's progress messages too; let it settle.
            wait_until([] { return false; }, 300);
        }

        // Read: click to the filled grid, against the raw client's whole mdb reply.
        {
            window.findChild<QLineEdit *>(QStringLiteral("lineEditAddress"))
                ->setText(QStringLiteral("0x08000000"));
            window.findChild<QLineEdit *>(QStringLiteral("lineEditSize"))
                ->setText(QStringLiteral("0x10000"));
            auto *read = window.findChild<QPushButton *>(QStringLiteral("pushButtonRead"));
            QElapsedTimer timer;
            timer.start();
            read->click();
            if (!wait_until([&] {
                    return window.findChild<DevicePage *>()->document().bytes().size() == block &&
                           window.findChild<ProgressPopup *>()->current() == nullptr &&
                           read->isEnabled();
                }))
                return fail(window, "read did not complete");
            tool_read.push_back(timer.nsecsElapsed() / 1e6);
            if (window.findChild<DevicePage *>()->document().bytes() != image)
                std::fprintf(stderr, "read back differs from the image\n");
        }
        {
            raw.drain();
            QElapsedTimer timer;
            timer.start();
            raw.send("mdb 0x8000000 0x10000\r\n");
            if (!raw.read_until([](const QByteArray &text) {
                    return text.contains("0x0800ffe0:") && text.endsWith("> ");
                }))
                return fail(window, "raw read did not complete");
            raw_read.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    *figures = {median(tool_program), median(raw_program), median(tool_read), median(raw_read)};

    window.findChild<QAction *>(QStringLiteral("actionDisconnect"))->trigger();
    wait_until(
        [&] {
            return window.findChild<TargetConnection *>()->session().state() ==
                   Session::State::Idle;
        },
        20000);
    return true;
}

void print(const char *link, const Figures &f)
{
    std::printf("%s\n", link);
    std::printf("  program 64 KiB, click to write end: %8.1f ms; raw client %8.1f ms; ratio %.2f\n",
                f.tool_program, f.raw_program, f.tool_program / f.raw_program);
    std::printf("  read 64 KiB, click to filled grid:  %8.1f ms; raw client %8.1f ms; ratio %.2f\n",
                f.tool_read, f.raw_read, f.tool_read / f.raw_read);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QZSIM_STATE", QFile::encodeName(dir.filePath(QStringLiteral("chip.state"))));

    QByteArray image(block, '\0');
    for (int i = 0; i < block; ++i)
        image[i] = static_cast<char>(i * 7 + (i >> 9));
    const QString image_path = dir.filePath(QStringLiteral("bench.bin"));
    QFile image_file(image_path);
    if (!image_file.open(QIODevice::WriteOnly) || image_file.write(image) != block)
        return 1;
    image_file.close();

    // The SWD clock the server runs at; the stand-in's link takes time only when asked to.
    const QString settings = settings_file_path();
    QSettings(settings, QSettings::IniFormat)
        .setValue(QStringLiteral("config/speed"), QStringLiteral("1000"));

    MainWindow window;
    window.show();
    Figures instant{}, timed{};
    qunsetenv("QZSIM_LINK_DELAY");
    if (!measure(window, image_path, image, 5, &instant))
        return 1;
    print("stand-in link without transfer time (fixed costs of the tool dominate):", instant);

    // A link that takes as long as a probe at 1 MHz SWD: twelve clocks per byte moved.
    qputenv("QZSIM_LINK_DELAY", "1");
    if (!measure(window, image_path, image, 3, &timed))
        return 1;
    print("stand-in link timed like a 1 MHz SWD probe:", timed);
    return 0;
}
