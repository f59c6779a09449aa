// Skip Unchanged by sector, through the core on one session with the debug-server stand-in on a
// link timed like a probe (QZSIM_LINK_DELAY=1), a 64 KiB image, at 100 kHz with the 1000 kHz
// figures beside. Each figure stands beside its floor, measured in the same run:
//   (a) the chip holds the image: Skip Unchanged against a full Program;
//   (b) one sector changed: Skip Unchanged against a full Program, and the floor the chip's
//       checksum time sets (one checksum of the whole image, measured: Compare by checksum);
//   (c) every sector changed: Skip Unchanged against a full Program without it;
//   (d) a changed image with Skip Unchanged on against the same image with it off.
//
//   bench_skip_unchanged [kHz ...]      (default: 100 1000; the aims hold at the first)
//
// Binds port 4444 and starts "openocd": run it in a private network and pid namespace.
#include "core/checksum_compare_operation.h"
#include "core/flash_operations.h"
#include "core/session.h"
#include "server/openocd_launch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int image_size = 64 * 1024;
constexpr quint32 flash_base = 0x08000000;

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

// Runs `operation` on the session; its time in seconds, or -1 when it did not succeed.
double timed(Session &session, Operation *operation)
{
    bool done = false;
    bool ok = false;
    QObject::connect(operation, &Operation::finished, [&](const OperationResult &result) {
        done = true;
        ok = result.outcome == OperationResult::Outcome::Succeeded;
        if (!ok)
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(operation->name()),
                         qPrintable(result.message));
    });
    QElapsedTimer clock;
    clock.start();
    session.run(operation);
    if (!wait_until([&done] { return done; }, 600000))
        return -1;
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

QByteArray pattern(int seed)
{
    QByteArray bytes(image_size, Qt::Uninitialized);
    for (int i = 0; i < image_size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xff);
    return bytes;
}

QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// One speed's figures, in seconds.
struct Figures {
    double full = -1;           // Program of the held image, Skip Unchanged off
    double checksum = -1;       // the chip's checksum of the whole image (Compare by checksum)
    double unchanged = -1;      // Skip Unchanged, the chip holds the image
    double one_sector = -1;     // Skip Unchanged, one sector changed
    double one_sector_off = -1; // the same image, Skip Unchanged off
    double every_sector = -1;   // Skip Unchanged, every sector changed
    double every_sector_off = -1;
    QString sectors; // what Skip Unchanged wrote, case by case

    bool complete() const
    {
        return std::min({full, checksum, unchanged, one_sector, one_sector_off, every_sector,
                         every_sector_off}) > 0;
    }
};

// Program of `path` with Skip Unchanged; what it wrote goes to `sectors`.
double skip_program(Session &session, const QString &path, QString &sectors)
{
    flash_commands::ProgramOptions skip;
    skip.preverify = true;
    auto *program = new ProgramOperation(path, skip);
    QObject::connect(program, &Operation::finished, [program, &sectors] {
        const auto count = program->sectors();
        sectors += count ? QStringLiteral(" %1/%2").arg(count->written).arg(count->total)
                         : QStringLiteral(" whole");
    });
    return timed(session, program);
}

std::optional<Figures> run_at(const QString &khz)
{
    QTemporaryDir dir;
    qputenv("QZSIM_STATE", QFile::encodeName(dir.filePath("chip.state")));
    qputenv("QZSIM_LINK_DELAY", "1");
    Session session;
    session.start(openocd_launch::own_server_launch(QStringLiteral(QZ_OPENOCD_PROGRAM),
                                                    {QStringLiteral("cmsis-dap"), khz}, 4444),
                  4444);
    if (!wait_until([&] { return session.state() != Session::State::Starting; }, 30000) ||
        !session.is_connected()) {
        std::fprintf(stderr, "no connection to the stand-in at %s kHz\n", qPrintable(khz));
        return std::nullopt;
    }
    const QByteArray held = pattern(1);
    QByteArray one_changed = held;
    one_changed[image_size / 2 + 100] = char(~one_changed.at(image_size / 2 + 100));
    const QByteArray other = pattern(2); // differs from `held` in every sector
    const QString held_path = write_file(dir, "held.bin", held);
    const QString one_path = write_file(dir, "one.bin", one_changed);
    const QString other_path = write_file(dir, "other.bin", other);

    Figures f;
    f.full = timed(session, new ProgramOperation(held_path));
    f.unchanged = skip_program(session, held_path, f.sectors);
    FlashImage image;
    image.bytes = held;
    image.ranges = {{flash_base, 0, image_size}};
    f.checksum = timed(session, new ChecksumCompareOperation(image));
    f.one_sector = skip_program(session, one_path, f.sectors);
    f.every_sector = skip_program(session, other_path, f.sectors);
    // The same changes with Skip Unchanged off, from the same chips.
    f.every_sector_off = timed(session, new ProgramOperation(held_path));
    f.one_sector_off = timed(session, new ProgramOperation(one_path));
    session.end_and_wait();
    if (!f.complete()) {
        std::fprintf(stderr, "a step failed at %s kHz\n", qPrintable(khz));
        return std::nullopt;
    }
    return f;
}

void row(const char *what, double aim, const QVector<QPair<double, double>> &by_speed,
         const char *floor_name)
{
    std::printf("  %-40s", what);
    for (int i = 0; i < by_speed.size(); ++i) {
        const double seconds = by_speed.at(i).first;
        const double floor = by_speed.at(i).second;
        std::printf("  %7.3f s / %7.3f s = %5.3fx", seconds, floor, seconds / floor);
        if (i == 0)
            std::printf(aim > 0 ? " (aim <= %.2fx) |" : "                 |", aim);
    }
    std::printf("   floor: %s\n", floor_name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList speeds = app.arguments().mid(1);
    if (speeds.isEmpty())
        speeds = QStringList{QStringLiteral("100"), QStringLiteral("1000")};
    QVector<Figures> figures;
    for (const QString &khz : speeds) {
        const std::optional<Figures> measured = run_at(khz);
        if (!measured)
            return 1;
        figures.append(*measured);
    }
    const auto pairs = [&figures](double Figures::*value, double Figures::*floor) {
        QVector<QPair<double, double>> pairs;
        for (const Figures &f : figures)
            pairs.append({f.*value, f.*floor});
        return pairs;
    };
    std::printf("\nSkip Unchanged by sector, 64 KiB, QZSIM_LINK_DELAY=1; columns: %s kHz",
                qPrintable(speeds.first()));
    for (int i = 1; i < speeds.size(); ++i)
        std::printf(", %s kHz", qPrintable(speeds.at(i)));
    std::printf("\n");
    for (int i = 0; i < speeds.size(); ++i)
        std::printf("  at %s kHz: full Program %.3f s; the chip's checksum of 64 KiB %.3f s "
                    "(%.3fx a full Program); sectors written (unchanged, one, every):%s\n",
                    qPrintable(speeds.at(i)), figures.at(i).full, figures.at(i).checksum,
                    figures.at(i).checksum / figures.at(i).full, qPrintable(figures.at(i).sectors));
    row("(a) the chip holds the image", 0.15, pairs(&Figures::unchanged, &Figures::full),
        "full Program");
    row("(b) one sector changed", 0.20, pairs(&Figures::one_sector, &Figures::full),
        "full Program");
    // No aim: the least any decision costs, one checksum of the whole image on the chip.
    row("(b) its floor, the chip's checksum", 0, pairs(&Figures::checksum, &Figures::full),
        "full Program");
    row("(c) every sector changed", 1.25, pairs(&Figures::every_sector, &Figures::full),
        "full Program");
    row("(d) one sector changed, on vs off", 1.25,
        pairs(&Figures::one_sector, &Figures::one_sector_off), "Skip Unchanged off");
    row("(d) every sector changed, on vs off", 1.25,
        pairs(&Figures::every_sector, &Figures::every_sector_off), "Skip Unchanged off");
    return 0;
}
