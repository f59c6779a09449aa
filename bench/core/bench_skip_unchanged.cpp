// Skip Unchanged and the checksums the chip computes, through the core on one session with the
// debug-server stand-in on a link timed like a probe (QZSIM_LINK_DELAY=1), at each adapter
// speed given. Each figure stands beside its floor, measured in the same run:
//   (a) Program with Skip Unchanged of a 64 KiB image the chip holds, against a full Program;
//   (b) Program + verify of a changed 64 KiB image, against one pass of 64 KiB over the link
//       (the read of the 64 KiB measured, and 12 clocks a byte as computed);
//   (c) Compare by checksum of a matching 64 KiB image, against reading it.
// The chip's own CRC time (64 KiB at 8 MHz) shows in (c)'s figure. (b') is Skip Unchanged on a
// chip that differs: the pre-verify's binary compare reads the section back before writing.
//
//   bench_skip_unchanged [kHz ...]      (default: 1000 100)
//
// Binds port 4444 and starts "openocd": run it in a private network and pid namespace.
#include "core/checksum_compare_operation.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/session.h"
#include "server/openocd_launch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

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
    if (!wait_until([&done] { return done; }, 300000))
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

void line(const char *what, double seconds, double floor, const char *floor_name, double aim)
{
    std::printf("  %-44s %7.3f s   %-30s %7.3f s   %5.2fx (aim <= %.2fx)\n", what, seconds,
                floor_name, floor, seconds / floor, aim);
}

bool run_at(const QString &khz)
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
        return false;
    }
    const QByteArray held = pattern(1);
    QByteArray changed = held;
    changed[image_size / 2] = char(~changed.at(image_size / 2));
    const QString held_path = write_file(dir, "held.bin", held);
    const QString changed_path = write_file(dir, "changed.bin", changed);
    flash_commands::ProgramOptions skip;
    skip.preverify = true;

    const double full = timed(session, new ProgramOperation(held_path));
    // Operations go once finished: their findings are taken as they end.
    auto *skipping = new ProgramOperation(held_path, skip);
    bool was_skipped = false;
    QObject::connect(skipping, &Operation::finished,
                     [&was_skipped, skipping] { was_skipped = skipping->skipped(); });
    const double skipped = timed(session, skipping);
    const double changed_program = timed(session, new ProgramOperation(changed_path));
    const double changed_skip = timed(session, new ProgramOperation(held_path, skip));
    const double read = timed(session, new ReadRangesOperation({{flash_base, image_size}}));
    FlashImage image;
    image.bytes = held;
    image.ranges = {{flash_base, 0, image_size}};
    auto *compare = new ChecksumCompareOperation(image);
    bool all_match = false;
    QObject::connect(compare, &Operation::finished,
                     [&all_match, compare] { all_match = compare->all_match(); });
    const double checksum = timed(session, compare);
    session.end_and_wait();
    if (full < 0 || skipped < 0 || changed_program < 0 || changed_skip < 0 || read < 0 ||
        checksum < 0 || !was_skipped || !all_match) {
        std::fprintf(stderr, "a step failed at %s kHz\n", qPrintable(khz));
        return false;
    }
    const double link_pass = image_size * 12.0 / (khz.toDouble() * 1000.0);
    const double crc = image_size * 70.0 / 8e6;
    std::printf("\n%s kHz, 64 KiB, QZSIM_LINK_DELAY=1 (one pass at 12 clocks/byte: %.3f s; "
                "the chip's CRC of 64 KiB at 8 MHz: %.3f s)\n",
                qPrintable(khz), link_pass, crc);
    line("(a) program, skip unchanged, chip holds it", skipped, full, "full program + verify",
         0.15);
    line("(b) program + verify, changed image", changed_program, read, "read of 64 KiB", 1.15);
    // No aim: the server's pre-verify reads a section whose checksum differs back in full
    // before the image is written.
    std::printf("  %-44s %7.3f s   %-30s %7.3f s   %5.2fx\n", "(b') the same, skip unchanged",
                changed_skip, "read of 64 KiB", read, changed_skip / read);
    std::printf("  %-44s %7.3f s   %-30s %7.3f s   %5.2fx\n", "(b) program + verify, changed image",
                changed_program, "12 clocks/byte, computed", link_pass,
                changed_program / link_pass);
    line("(c) compare by checksum, matching", checksum, read, "read of 64 KiB", 0.15);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList speeds = app.arguments().mid(1);
    if (speeds.isEmpty())
        speeds = QStringList{QStringLiteral("1000"), QStringLiteral("100")};
    bool ok = true;
    for (const QString &khz : speeds)
        ok = run_at(khz) && ok;
    return ok ? 0 : 1;
}
