// `qzvade program` of a 64 KiB image, from process start to exit, beside a raw client that
// starts the same debug server with the same command line, sends the same command over the
// telnet port and ends the server: the floor, measured in the same run. Once on a link timed
// like a probe (QZSIM_LINK_DELAY=1), once on an instant one.
//
//   bench_qzvade_program [runs] [kHz]      (defaults: 5 runs, 1000 kHz)
//
// Binds port 4444 and starts "openocd": run it in a private network and pid namespace.
#include "server/flash_commands.h"
#include "server/openocd_launch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString tool = QStringLiteral(QZ_QZVADE_PROGRAM);

QString server_program()
{
    return QFileInfo(tool).absolutePath() + QStringLiteral("/openocd/bin/openocd");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads until `marker` has come `count` times; false on time-out or a closed socket.
bool read_until(QTcpSocket &socket, const QByteArray &marker, QByteArray &seen)
{
    QDeadlineTimer deadline(120000);
    while (!seen.contains(marker)) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        seen += socket.readAll();
    }
    seen.remove(0, seen.indexOf(marker) + marker.size());
    return true;
}

// qzvade from process start to exit; -1 when it failed.
double time_tool(const QString &image, const QString &khz, const QProcessEnvironment &env)
{
    QProcess run;
    run.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    run.start(tool, {QStringLiteral("-q"), QStringLiteral("--speed"), khz,
                     QStringLiteral("program"), image});
    if (!run.waitForFinished(300000) || run.exitCode() != 0) {
        std::fprintf(stderr, "qzvade failed: %s\n", run.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

// The same server, the same command line by line, the server ended; -1 when it failed.
double time_raw(const QString &image, const QString &khz, const QProcessEnvironment &env)
{
    const ServerLaunch launch = openocd_launch::own_server_launch(
        server_program(), {QStringLiteral("cmsis-dap"), khz}, 4444);
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setWorkingDirectory(launch.working_directory);
    QElapsedTimer clock;
    clock.start();
    server.start(launch.program, launch.arguments);
    QByteArray console;
    while (!console.contains("SWD DPIDR")) {
        if (!server.waitForReadyRead(10000))
            return -1;
        console += server.readAll();
    }
    QTcpSocket telnet;
    telnet.connectToHost(QStringLiteral("127.0.0.1"), 4444);
    QByteArray seen;
    if (!telnet.waitForConnected(5000) || !read_until(telnet, "\r> ", seen))
        return -1;
    const QString command = flash_commands::program_command(image);
    for (const QString &line : command.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        telnet.write((line + QStringLiteral("\r\n")).toLocal8Bit());
        if (!read_until(telnet, QByteArray("\r\n\0", 3), seen) || !read_until(telnet, "\r> ", seen))
            return -1;
    }
    server.terminate();
    server.waitForFinished(10000);
    return clock.nsecsElapsed() / 1e6;
}

void measure(const char *title, const QString &image, const QString &khz, bool delayed, int runs,
             const QString &state)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZSIM_STATE"), state);
    if (delayed)
        env.insert(QStringLiteral("QZSIM_LINK_DELAY"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("QZSIM_LINK_DELAY"));
    std::vector<double> tool_ms, raw_ms;
    for (int i = 0; i < runs; ++i) {
        // Alternated, so that drift of the machine falls on both alike.
        const double t = time_tool(image, khz, env);
        const double r = time_raw(image, khz, env);
        if (t < 0 || r < 0) {
            std::fprintf(stderr, "%s: a run failed\n", title);
            return;
        }
        tool_ms.push_back(t);
        raw_ms.push_back(r);
    }
    const double tool_median = median(tool_ms);
    const double raw_median = median(raw_ms);
    std::printf("%-34s qzvade %8.1f ms   raw client %8.1f ms   ratio %.3f\n", title, tool_median,
                raw_median, tool_median / raw_median);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString khz = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("1000");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();
    const QString state = dir.filePath(QStringLiteral("chip.state"));

    std::printf("program 64 KiB (erase, write, verify, reset), median of %d runs each\n", runs);
    measure(qPrintable(QStringLiteral("link timed like a probe, %1 kHz:").arg(khz)), image, khz,
            true, runs, state);
    measure("instant link:", image, khz, false, runs, state);
    std::printf("aim on the timed link: ratio <= 1.10\n");
    return 0;
}
