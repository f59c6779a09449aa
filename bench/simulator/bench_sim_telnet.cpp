// Throughput of the simulated debug server through its telnet port: program + verify of a
// 64 KiB image and an mdb of 64 KiB, beside the round trip of an empty command as the floor.
#include "support/sim_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Sends one command and gathers the reply until it ends with the prompt. A minute of silence or a
// lost connection ends the wait too, and what came so far is returned, so callers must check the
// content.
QByteArray run(QTcpSocket &s, const QByteArray &line, int prompts = 1)
{
    s.write(line);
    s.flush();
    QByteArray got;
    while (!(got.endsWith("\r> ") && got.count("\r> ") >= prompts)) {
        if (!s.waitForReadyRead(60000))
            break;
        got += s.readAll();
    }
    return got;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SimServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", qPrintable(server.console()));
        return 1;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    QByteArray bytes(64 * 1024, 0);
    // i * 7 alone repeats every 256 bytes; the added i >> 8 makes neighbouring blocks differ, so
    // byte 0 is 0 and byte 256 is 1.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return 1;
    // Closed now so that the buffered bytes are on disk before the server opens the file.
    f.close();

    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), 4444);
    if (!s.waitForConnected(5000))
        return 1;
    // Writes nothing and only waits for the prompt that greets a new session; otherwise the first
    // timed command would take it for its own.
    run(s, QByteArray());

    const int rounds = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        run(s, "version\r\n");
    // The mean of 200 round trips, since a single one is too short to time well.
    const double floor_ms = t.nsecsElapsed() / 1e6 / rounds;

    t.restart();
    const QByteArray programmed =
        run(s, "program \"" + image.toUtf8() + "\" 0x08000000 verify\r\n");
    const double program_s = t.nsecsElapsed() / 1e9;
    // Checked after the time is taken, so the search through the reply is not part of the figure.
    if (!programmed.contains("** Verified OK **")) {
        std::fprintf(stderr, "program failed:\n%s\n", programmed.constData());
        return 1;
    }

    t.restart();
    const QByteArray dump = run(s, "mdb 0x08000000 0x10000\r\n");
    const double mdb_s = t.nsecsElapsed() / 1e9;
    // 64 KiB at 32 bytes a row is 2048 rows; fewer line ends mean a display cut short, whose time
    // is worthless.
    if (dump.count('\n') < 2048)
        return 1;

    std::printf("empty command round trip (floor): %.3f ms\n", floor_ms);
    // Seconds are turned to milliseconds for the ratio: 2 s over a floor of 0.5 ms prints as 4000
    // x.
    std::printf("program + verify 64 KiB: %.1f KiB/s (%.3f s, %.0f x floor)\n", 64 / program_s,
                program_s, program_s * 1000 / floor_ms);
    std::printf("mdb 64 KiB: %.1f KiB/s (%.3f s, %.0f x floor)\n", 64 / mdb_s, mdb_s,
                mdb_s * 1000 / floor_ms);
    return 0;
}
