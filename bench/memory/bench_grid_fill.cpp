// Opening a 1 MiB and a 16 MiB file into the File grid: the time until the grid is filled and
// painted, and the process memory above an empty window, each beside a floor measured in the
// same run (reading the file and its checksum once; holding the file's bytes).
//   bench_grid_fill                      runs everything and prints the figures
//   bench_grid_fill --rss MODE SIZE FILE (used by the above) prints VmRSS in KiB, where MODE is
//                                        empty (the window alone), floor (the window and the
//                                        file's bytes) or open (the window after File > Open)
#include "app/mainwindow.h"
#include "app/memory/file_dialogs.h"
#include "memory/file_checksum.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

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

// File > Open as the user does it, answered with `path`; returns once the grid has painted.
void open_file(MainWindow &window, const QString &path)
{
    file_dialogs::set_responder([path](const file_dialogs::Request &) { return path; });
    window.findChild<QAction *>(QStringLiteral("actionFileOpen"))->trigger();
    file_dialogs::set_responder({});
    QApplication::processEvents();
}

QByteArray floor_read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int rss_mode(const QString &mode, const QString &path)
{
    MainWindow window;
    window.show();
    QApplication::processEvents();
    QByteArray held;
    if (mode == QLatin1String("floor"))
        held = floor_read(path);
    else if (mode == QLatin1String("open"))
        open_file(window, path);
    QApplication::processEvents();
    std::printf("%ld\n", rss_kib()); // `held` is still alive here
    return 0;
}

long child_rss(const QString &mode, const QString &path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), mode, path});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

void print_ratio(const char *what, double value, double floor, const char *unit)
{
    std::printf("  %-44s %9.1f %s   floor %9.1f %s   ratio %6.2f\n", what, value, unit, floor, unit,
                value / floor);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--rss")
        return rss_mode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    MainWindow window;
    window.show();
    QApplication::processEvents();
    // The Flash Image view is off unless a test of the settings file left it on.
    if (window.findChild<QAction *>(QStringLiteral("actionFlashImage"))->isChecked())
        window.findChild<QAction *>(QStringLiteral("actionFlashImage"))->trigger();

    const struct {
        const char *name;
        int size;
        double aim_ms;
        double aim_mb;
    } cases[] = {{"1 MiB", 1024 * 1024, 50, 16}, {"16 MiB", 16 * 1024 * 1024, 1000, 64}};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("fw_%1.bin").arg(c.size));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(random_bytes(c.size)) != c.size)
            return 1;
        file.close();

        std::vector<double> floor_ms, open_ms;
        // One untimed round first, so that both sides find the file in the page cache.
        for (int run = 0; run <= 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray read = floor_read(path);
            crc16_xmodem(read.constData(), read.size());
            if (run > 0)
                floor_ms.push_back(timer.nsecsElapsed() / 1e6);

            window.findChild<QAction *>(QStringLiteral("actionFileClose"))->trigger();
            timer.restart();
            open_file(window, path);
            if (run > 0)
                open_ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        const auto *view = window.findChild<QTableView *>(QStringLiteral("tableViewFile"));
        if (view->model()->rowCount() != c.size / 16)
            return 2;

        const long empty_kib = child_rss(QStringLiteral("empty"), path);
        const long floor_kib = child_rss(QStringLiteral("floor"), path);
        const long open_kib = child_rss(QStringLiteral("open"), path);
        const double open_mb = (open_kib - empty_kib) / 1024.0;
        const double floor_mb = (floor_kib - empty_kib) / 1024.0;

        std::printf("open %s (aims: under %.0f ms, under %.0f MB)\n", c.name, c.aim_ms, c.aim_mb);
        print_ratio("time to a filled, painted grid", median(open_ms), median(floor_ms), "ms");
        print_ratio("process memory above an empty window", open_mb, floor_mb, "MB");
    }
    return 0;
}
