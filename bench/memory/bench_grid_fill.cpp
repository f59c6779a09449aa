// File grid fill against the floor of creating the same items, in time and in process memory.
//   bench_grid_fill            runs both and prints the ratios
//   bench_grid_fill --rss floor|fill   (used by the above) prints VmRSS in KiB after a 1 MiB build
#include "app/mainwindow.h"
#include "memory/hex_grid_rows.h"
#include "platform/sleep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardItem>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray random_bytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(1234);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

using Rows = std::vector<QList<QStandardItem *>>;

// The floor: the same items, built the same way, kept in a plain vector.
Rows create_items(const QByteArray &bytes)
{
    Rows rows;
    const int row_count = (bytes.size() - 1) / 16 + 1;
    rows.reserve(static_cast<size_t>(row_count));
    for (int row = 0; row < row_count; ++row)
        rows.push_back(make_grid_row(bytes, row * 16, 0));
    return rows;
}

void delete_items(Rows &rows)
{
    for (auto &row : rows)
        qDeleteAll(row);
    rows.clear();
}

// The fill as Open runs it: File view updates off, progress window shown, then fill_grid.
void fill(MainWindow &window, const QByteArray &bytes, bool with_progress = true)
{
    auto *view = window.findChild<QTableView *>("tableViewFile");
    window.file_bytes = bytes;
    view->setUpdatesEnabled(false);
    if (with_progress)
        window.show_progress(QStringLiteral("Loading..."));
    window.fill_grid(1, 0);
    view->setUpdatesEnabled(true);
}

long rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int rss_mode(const QString &mode)
{
    MainWindow window;
    window.show();
    QApplication::processEvents();
    const QByteArray bytes = random_bytes(1024 * 1024);
    Rows rows;
    if (mode == QLatin1String("floor"))
        rows = create_items(bytes);
    else
        fill(window, bytes);
    QApplication::processEvents();
    std::printf("%ld\n", rss_kib());
    return 0;
}

long child_rss(const QString &mode)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), mode});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--rss")
        return rss_mode(QString::fromLatin1(argv[2]));

    MainWindow window;
    window.show();
    QApplication::processEvents();

    QElapsedTimer pause_timer;
    pause_timer.start();
    platform::sleep_ms(50);
    const double pause_ms = pause_timer.nsecsElapsed() / 1e6;

    for (int size : {64 * 1024, 1024 * 1024}) {
        const QByteArray bytes = random_bytes(size);
        const int runs = size > 64 * 1024 ? 3 : 7;
        std::vector<double> floor_ms, fill_ms, bare_fill_ms;
        // One untimed round first, so that both sides reuse memory the allocator already holds.
        for (int run = 0; run <= runs; ++run) {
            // The grid is emptied first so that both sides start from an empty model.
            window.file_bytes.clear();
            window.fill_grid(1, 0);
            QElapsedTimer timer;
            timer.start();
            Rows rows = create_items(bytes);
            if (run > 0)
                floor_ms.push_back(timer.nsecsElapsed() / 1e6);
            delete_items(rows);

            timer.restart();
            fill(window, bytes);
            if (run > 0)
                fill_ms.push_back(timer.nsecsElapsed() / 1e6);

            // The same fill without a progress window, to show what its repaints cost.
            window.file_bytes.clear();
            window.fill_grid(1, 0);
            timer.restart();
            fill(window, bytes, false);
            if (run > 0)
                bare_fill_ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double floor = median(floor_ms);
        const double total = median(fill_ms);
        const double work = total - pause_ms;
        std::printf("fill %5d KiB: %8.1f ms (%.1f ms without the %.0f ms closing pause); "
                    "item creation floor %8.1f ms; ratio %.2f (with the pause %.2f)\n",
                    size / 1024, total, work, pause_ms, floor, work / floor, total / floor);
        std::printf("               without a progress window: %.1f ms; ratio %.2f\n",
                    median(bare_fill_ms) - pause_ms, (median(bare_fill_ms) - pause_ms) / floor);
    }

    const long floor_rss = child_rss(QStringLiteral("floor"));
    const long fill_rss = child_rss(QStringLiteral("fill"));
    std::printf(
        "process memory after 1 MiB: fill %ld KiB, item creation floor %ld KiB; ratio %.2f\n",
        fill_rss, floor_rss, double(fill_rss) / double(floor_rss));
    return 0;
}
