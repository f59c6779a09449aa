// A gang of 8 probes, each programming a 64 KiB image, against one probe alone doing the same:
// process start to exit, on a link timed like a probe (QZSIM_LINK_DELAY=1). The single run is
// the floor, measured in the same run; the CPU time of qzvade and its servers is printed too.
//
//   bench_qzvade_gang [runs] [probes] [kHz]      (defaults: 3 runs, 8 probes, 1000 kHz)
//
// Binds ports from 4444 up and starts "openocd": run it in a private network and pid namespace.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

const QString tool = QStringLiteral(QZ_QZVADE_PROGRAM);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double children_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall_ms = -1;
    double cpu_s = 0;
};

// qzvade with `serials` (one: no gang) from process start to exit.
Timing time_run(const QString &image, const QString &khz, const QStringList &serials,
                const QProcessEnvironment &env)
{
    QStringList args{QStringLiteral("-q"), QStringLiteral("--speed"), khz};
    for (const QString &serial : serials)
        args << QStringLiteral("--serial") << serial;
    args << QStringLiteral("program") << image;
    QProcess run;
    run.setProcessEnvironment(env);
    const double cpu_before = children_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    run.start(tool, args);
    Timing timing;
    if (!run.waitForFinished(600000) || run.exitCode() != 0) {
        std::fprintf(stderr, "qzvade failed: %s%s\n", run.readAllStandardOutput().constData(),
                     run.readAllStandardError().constData());
        return timing;
    }
    timing.wall_ms = clock.nsecsElapsed() / 1e6;
    // The servers are reaped by qzvade, so their time comes in with its own.
    timing.cpu_s = children_cpu_seconds() - cpu_before;
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int probes = argc > 2 ? std::max(2, atoi(argv[2])) : 8;
    const QString khz = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("1000");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    QStringList serials;
    for (int i = 0; i < probes; ++i)
        serials << QStringLiteral("P%1").arg(i + 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZSIM_STATE"), dir.filePath(QStringLiteral("chip.state")));
    env.insert(QStringLiteral("QZSIM_PROBES"), serials.join(QLatin1Char(',')));
    env.insert(QStringLiteral("QZSIM_LINK_DELAY"), QStringLiteral("1"));

    std::vector<double> single_ms, gang_ms, single_cpu, gang_cpu;
    for (int i = 0; i < runs; ++i) {
        // Alternated, so that drift of the machine falls on both alike.
        const Timing single = time_run(image, khz, {serials.first()}, env);
        const Timing gang = time_run(image, khz, serials, env);
        if (single.wall_ms < 0 || gang.wall_ms < 0)
            return 1;
        single_ms.push_back(single.wall_ms);
        gang_ms.push_back(gang.wall_ms);
        single_cpu.push_back(single.cpu_s);
        gang_cpu.push_back(gang.cpu_s);
    }
    std::printf("program 64 KiB at %s kHz on a link timed like a probe, median of %d runs\n",
                qPrintable(khz), runs);
    std::printf("one probe:   wall %8.1f ms   CPU (qzvade + server) %6.2f s\n", median(single_ms),
                median(single_cpu));
    std::printf("%d probes:    wall %8.1f ms   CPU (qzvade + servers) %6.2f s\n", probes,
                median(gang_ms), median(gang_cpu));
    std::printf("ratio gang / one probe: %.3f   (aim <= 1.30)\n",
                median(gang_ms) / median(single_ms));
    return 0;
}
