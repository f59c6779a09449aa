// Automatic mode's cost per board: from the moment a board is put into the socket (the stand-in's
// board file appears) to its PASS, against one Program of the same image on a session whose
// server is already up (what `qzvade program` does once connected), on a link timed like a
// probe (QZSIM_LINK_DELAY=1). Both in the same run, on the same server.
//
// The aim: at most 1.10x the Program, plus one poll interval (250 ms), which a board put in just
// after a poll waits before it is seen.
//
//   bench_auto_run [kHz [boards]]      (default: 1000 8)
//
// Binds port 4444 and starts "openocd": run it in a private network and pid namespace.
#include "core/auto_run.h"
#include "core/flash_operations.h"
#include "server/openocd_launch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int image_size = 64 * 1024;
constexpr int poll_ms = 250;

bool wait_until(const std::function<bool()> &done, int timeout_ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    check.start(1);
    if (!done())
        loop.exec();
    return done();
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / double(values.size());
}

class Bench {
public:
    Bench(const QString &khz) : speed(khz)
    {
        qputenv("QZSIM_STATE", QFile::encodeName(dir.filePath("plain.state")));
        qputenv("QZSIM_BOARD", QFile::encodeName(dir.filePath("board")));
        qputenv("QZSIM_LINK_DELAY", "1");
        QByteArray bytes(image_size, Qt::Uninitialized);
        for (int i = 0; i < image_size; ++i)
            bytes[i] = char((i * 31 + (i >> 8)) & 0xff);
        QFile file(dir.filePath("fw.bin"));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        image = file.fileName();
    }

    void insert(int number)
    {
        QSaveFile file(dir.filePath("board"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QFile::encodeName(dir.filePath(QStringLiteral("b%1.state").arg(number))));
            file.commit();
        }
    }
    void remove() { QFile::remove(dir.filePath("board")); }

    bool start_server(Session &session)
    {
        return session.start(openocd_launch::own_server_launch(QStringLiteral(QZ_OPENOCD_PROGRAM),
                                                               {QStringLiteral("cmsis-dap"), speed},
                                                               4444),
                             4444);
    }

    // One Program per board on a connected session.
    std::vector<double> programs(int boards)
    {
        std::vector<double> seconds;
        Session session;
        insert(1000);
        start_server(session);
        if (!wait_until([&] { return session.state() != Session::State::Starting; }, 30000) ||
            !session.is_connected())
            return seconds;
        for (int i = 0; i < boards; ++i) {
            bool done = false;
            bool ok = false;
            auto *program = new ProgramOperation(image);
            QObject::connect(program, &Operation::finished, [&](const OperationResult &result) {
                done = true;
                ok = result.outcome == OperationResult::Outcome::Succeeded;
            });
            QElapsedTimer clock;
            clock.start();
            session.run(program);
            if (!wait_until([&done] { return done; }, 300000) || !ok)
                return {};
            seconds.push_back(clock.nsecsElapsed() / 1e9);
        }
        session.end_and_wait();
        remove();
        return seconds;
    }

    // From each board put in to its PASS; boards come at moments spread over the poll interval.
    std::vector<double> automatic(int boards)
    {
        std::vector<double> seconds;
        Session session;
        AutoRunSettings settings;
        settings.image_path = image;
        settings.poll_ms = poll_ms;
        AutoRun run(session, settings, [this](Session &s) { return start_server(s); });
        int finished = 0;
        bool failed = false;
        QElapsedTimer clock;
        QObject::connect(&run, &AutoRun::board_finished, [&](const AutoBoardResult &board) {
            seconds.push_back(clock.nsecsElapsed() / 1e9);
            failed = failed || !board.passed;
            ++finished;
        });
        // The first board also sees the server start: it is left out of the figures.
        insert(0);
        run.start();
        if (!wait_until([&] { return finished == 1; }, 60000))
            return {};
        seconds.clear();
        for (int i = 1; i <= boards; ++i) {
            remove();
            if (!wait_until([&] { return run.state() == AutoRun::State::WaitingForBoard; }, 30000))
                return {};
            pause(37 * i % poll_ms);
            clock.start();
            insert(i);
            if (!wait_until([&] { return finished == i + 1; }, 60000) || failed)
                return {};
        }
        run.stop_now();
        remove();
        return seconds;
    }

    QTemporaryDir dir;
    QString speed;
    QString image;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString khz = app.arguments().value(1, QStringLiteral("1000"));
    const int boards = app.arguments().value(2, QStringLiteral("8")).toInt();
    Bench bench(khz);
    const std::vector<double> program = bench.programs(boards);
    const std::vector<double> automatic = bench.automatic(boards);
    if (program.empty() || automatic.empty()) {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    const double floor = mean(program);
    const double aim = 1.10 * floor + poll_ms / 1000.0;
    const double worst = *std::max_element(automatic.begin(), automatic.end());
    std::printf("%s kHz, 64 KiB, QZSIM_LINK_DELAY=1, %d boards, poll every %d ms\n",
                qPrintable(khz), boards, poll_ms);
    std::printf("  program on a connected session (floor)   mean %7.3f s\n", floor);
    std::printf("  automatic: board in -> PASS              mean %7.3f s   worst %7.3f s\n",
                mean(automatic), worst);
    std::printf("  aim: <= 1.10 x floor + %d ms = %.3f s;  mean %.2fx floor, worst %.3f s %s\n",
                poll_ms, aim, mean(automatic) / floor, worst, worst <= aim ? "(met)" : "(MISSED)");
    return 0;
}
