// One record's cost against the Program it records: `qzvade program` of a 64 KiB image on a
// link timed like a probe (QZSIM_LINK_DELAY=1), from process start to exit, beside the time a
// record takes on its own in the same process kind of work (open the record, append one entry,
// close it), on SQLite and, where Debian's PostgreSQL server is installed, on PostgreSQL.
//
//   bench_record_cost [runs] [kHz]      (defaults: 5 programs, 1000 kHz; 50 records)
//
// Binds port 4444, 55433 and starts "openocd": run it in a private network and pid namespace.
#include "record/postgres_server.h"
#include "record/production_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double time_program(const QString &image, const QString &khz, const QString &url,
                    const QProcessEnvironment &env)
{
    QProcess run;
    run.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    run.start(QStringLiteral(QZ_QZVADE_PROGRAM),
              {"-q", "--speed", khz, "--record", url, "program", image});
    if (!run.waitForFinished(600000) || run.exitCode() != 0) {
        std::fprintf(stderr, "qzvade failed: %s\n", run.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

double time_record(const QString &url)
{
    QElapsedTimer clock;
    clock.start();
    {
        record::ProductionRecord production({url, QStringLiteral("bench")});
        record::Entry entry = record::new_entry();
        entry.front_end = QStringLiteral("qzvade");
        entry.operation = QStringLiteral("program");
        entry.adapter_driver = QStringLiteral("cmsis-dap");
        entry.probe_serial = QStringLiteral("QZSIM0001");
        entry.image_path = QStringLiteral("/tmp/fw.bin");
        entry.image_size = 65536;
        entry.result = record::Result::Succeeded;
        if (production.append(entry).kind != record::ProductionRecord::Written::Stored) {
            std::fprintf(stderr, "record not stored at %s\n", qPrintable(url));
            return -1;
        }
    }
    return clock.nsecsElapsed() / 1e6;
}

void measure(const char *engine, const QString &url, const QString &image, const QString &khz,
             int runs, const QProcessEnvironment &env)
{
    std::vector<double> programs;
    for (int i = 0; i < runs; ++i)
        programs.push_back(time_program(image, khz, url, env));
    std::vector<double> records;
    for (int i = 0; i < 50; ++i)
        records.push_back(time_record(url));
    const double program_ms = median(programs);
    const double record_ms = median(records);
    std::printf("%-10s program (64 KiB, %s kHz, timed link) %9.1f ms   one record %7.2f ms   "
                "record / program %5.2f %%\n",
                engine, qPrintable(khz), program_ms, record_ms, 100.0 * record_ms / program_ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString khz = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("1000");
    QTemporaryDir dir;
    QByteArray firmware(64 * 1024, '\0');
    for (int i = 0; i < firmware.size(); ++i)
        firmware[i] = char(i * 13 + 7);
    QFile file(dir.filePath("fw.bin"));
    if (!file.open(QIODevice::WriteOnly) || file.write(firmware) != firmware.size())
        return 1;
    file.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QZSIM_STATE", dir.filePath("chip.state"));
    env.insert("QZSIM_LINK_DELAY", "1");

    measure("SQLite", dir.filePath("record.sqlite"), file.fileName(), khz, runs, env);
    PostgresServer server(55433, true);
    if (!server.ready()) {
        std::printf("PostgreSQL    skipped: %s\n", qPrintable(server.why_not()));
        return 0;
    }
    measure("PostgreSQL", server.url(), file.fileName(), khz, runs, env);
    return 0;
}
