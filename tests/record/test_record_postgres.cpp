// A line of four stations, each a gang of two probes, sharing one PostgreSQL record and one
// serial scheme over five rounds; in the middle of the third the database goes away and comes
// back. Every device gets its own number, every number is in its chip, and every record reaches
// the shared database exactly once. A database that stops answering (its server stopped) holds
// up neither qzvade program nor qzvade auto, and the device's entry is kept locally.
#include "cli/tool_folder.h"
#include "postgres_server.h"
#include "record/record_database.h"
#include "watched_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace tool_folder;

namespace {

// Two probes at each of four stations make 8 devices a round and 40 over the five rounds, the
// totals checked at the end.
constexpr int stations = 4;
constexpr int rounds = 5;
// The tests with a stalled database use the next port up.
constexpr int postgres_port = 55432;
// In the NAME=value form that station_environment() takes apart.
const QString all_probes = QStringLiteral("QZSIM_PROBES=1A,1B,2A,2B,3A,3B,4A,4B");

struct Station {
    int number = 0;
    QString data; // its own data folder: the local keeping of undelivered records
    QStringList probes;
    // First port of the station's gang. Stations lie two apart, 4444, 4446, 4448 and 4450, so that
    // two probes each do not collide.
    quint16 port = 0;
};

// The stations' runs, all at once; `during` is called with their stderr so far until it
// returns true (once).
struct LineRun {
    // Held by pointer because a QProcess can be neither copied nor moved. Index i means the same
    // station here, in `errors` and in `outputs`.
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList errors;
    QStringList outputs;
};

// All stations share the simulator's state folder, while each has a data folder of its own, so
// undelivered entries never mix.
QProcessEnvironment station_environment(const ToolFolder &folder, const Station &station,
                                        const QStringList &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QZSIM_STATE", folder.state.path());
    env.insert("XDG_DATA_HOME", station.data);
    // A record named in the tester's own environment must not take part; the runs get theirs from
    // --record.
    env.remove("QZ_RECORD");
    // `extra` comes last and so wins over a variable set before. The pair is cut at its first "=",
    // so a value may hold further ones.
    for (const QString &pair : QStringList{all_probes} + extra)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return env;
}

// Starts one process for each station without waiting in between, then collects their output until
// all have ended or the time is up. The caller checks exit codes and output afterwards.
LineRun run_line(const ToolFolder &folder, const std::vector<Station> &line,
                 const std::function<QStringList(const Station &)> &arguments,
                 const QStringList &switches,
                 const std::function<bool(const QStringList &)> &during = {})
{
    LineRun run;
    for (const Station &station : line) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(station_environment(folder, station, switches));
        process->setWorkingDirectory(folder.dir.path());
        process->start(folder.dir.filePath("qzvade"), arguments(station));
        run.processes.push_back(std::move(process));
        run.errors.append(QString());
        run.outputs.append(QString());
    }
    // Without a function in `during` the action counts as done from the start, so the empty
    // function is never called.
    bool acted = !during;
    // One limit for the whole line, not for each station.
    QDeadlineTimer deadline(3 * run_timeout_ms);
    for (;;) {
        bool any_running = false;
        for (std::size_t i = 0; i < run.processes.size(); ++i) {
            QProcess &process = *run.processes[i];
            // A silent process costs at most 10 ms a turn, so the others are read soon too. These
            // waits also let QProcess notice output and exits, as no event loop runs here.
            process.waitForReadyRead(10);
            run.errors[int(i)] += QString::fromUtf8(process.readAllStandardError());
            run.outputs[int(i)] += QString::fromUtf8(process.readAllStandardOutput());
            // Looked at after the reads: QProcess learns of an exit during the wait above, so the
            // last output has been collected when a process counts as ended.
            any_running = any_running || process.state() != QProcess::NotRunning;
        }
        // Gets everything said so far, not just the latest piece, so text split over two reads is
        // still found. While it runs no output is read.
        if (!acted)
            acted = during(run.errors);
        if (!any_running || deadline.hasExpired())
            break;
    }
    for (auto &process : run.processes)
        if (process->state() != QProcess::NotRunning) {
            // Only reached when the time is up. A killed process has no normal exit, so the
            // caller's check on it fails.
            process->kill();
            process->waitForFinished();
        }
    return run;
}

// The entries of the folder's local record file.
QVector<record::Entry> kept_locally(const ToolFolder &folder, bool undelivered_only)
{
    record::Location local;
    local.path = folder.dir.filePath("data/qz-vade32/record.sqlite");
    record::Database kept(local);
    QString error;
    if (!kept.open(&error))
        return {};
    record::Filter filter;
    filter.undelivered_only = undelivered_only;
    return kept.entries(filter, &error).value_or(QVector<record::Entry>());
}

// The shared record's entries for one serial number.
QVector<record::Entry> shared_entries(const QString &url, const QString &serial)
{
    QString error;
    const auto location = record::parse_location(url, &error);
    if (!location)
        return {};
    record::Database shared(*location);
    if (!shared.open(&error))
        return {};
    record::Filter filter;
    filter.serial = serial;
    return shared.entries(filter, &error).value_or(QVector<record::Entry>());
}

// What the run said after "serial number " up to the next blank.
QString serial_said(const QString &text)
{
    static const QRegularExpression said(QStringLiteral("serial number (\\d+)"));
    return said.match(text).captured(1);
}

} // namespace

class TestRecordPostgres : public QObject {
    Q_OBJECT

private slots:
    // Each round programs all eight devices, reads their chips back and notes which number went to
    // which probe. After the last round the local files and the shared record are compared with
    // those notes.
    void line_of_stations_shares_one_record()
    {
        PostgresServer server(postgres_port);
        if (!server.ready())
            QSKIP(qPrintable(server.why_not()));
        ToolFolder folder;
        QVERIFY(folder.ready);
        std::vector<Station> line;
        for (int i = 1; i <= stations; ++i) {
            Station station;
            station.number = i;
            station.data = folder.dir.filePath(QStringLiteral("station%1").arg(i));
            station.probes =
                QStringList{QStringLiteral("%1A").arg(i), QStringLiteral("%1B").arg(i)};
            // Station 2, for example, gets the data folder "station2", the probes 2A and 2B and
            // port 4446.
            station.port = quint16(4444 + 2 * (i - 1));
            line.push_back(station);
        }
        const QString url = server.url();
        // One scheme for the whole line: numbers from 1 up, stored in four bytes, least
        // significant first, at 0x0800FF00. It lives in the shared record, which is where the
        // stations would collide if two drew the same number.
        const auto add = folder.run({"--record", url, "serials", "add", "line", "--address",
                                     "0x0800FF00", "--size", "4", "--form", "le", "--start", "1"},
                                    {});
        QVERIFY2(add.code == 0, qPrintable(add.output));

        // Kept over all rounds, so a number given twice is noticed between stations and between
        // rounds alike.
        QMap<QString, QString> given; // serial number -> probe
        for (int round = 1; round <= rounds; ++round) {
            const bool outage = round == 3;
            const auto program = [&](const Station &station) {
                return QStringList{"--record",
                                   url,
                                   "--station",
                                   QStringLiteral("station %1").arg(station.number),
                                   "--port",
                                   QString::number(station.port),
                                   "--serial",
                                   station.probes.at(0),
                                   "--serial",
                                   station.probes.at(1),
                                   "--json",
                                   "--speed",
                                   "1000",
                                   "program",
                                   folder.dir.filePath("big.bin"),
                                   "--serial-scheme",
                                   "line"};
            };
            // The database goes away once every device of the round has its number, while
            // the chips are still being programmed.
            const auto stop_when_numbered = [&server](const QStringList &errors) {
                // Eight numbers must have been announced, two for each of the four stations.
                // Stopping sooner would leave a device without a number, since numbers come from
                // the database.
                if (errors.join('\n').count("serial number ") < 2 * stations)
                    return false;
                // A stop that failed returns false, and run_line() then calls this again on its
                // next turn.
                return server.stop();
            };
            // Only round 3 gets a link delay, which stretches the programming so that the stop
            // falls inside it. Both branches are spelled out as std::function because the
            // conditional needs one common type; the empty one means that nothing happens during
            // the run.
            const LineRun run = run_line(
                folder, line, program, {QStringLiteral("QZSIM_LINK_DELAY=%1").arg(outage ? 8 : 0)},
                outage ? std::function<bool(const QStringList &)>(stop_when_numbered)
                       : std::function<bool(const QStringList &)>());
            for (int i = 0; i < stations; ++i) {
                const QProcess &process = *run.processes[std::size_t(i)];
                // This holds for the outage round too: losing the database after the numbers are
                // drawn must not fail a programmed device.
                QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                         qPrintable(run.errors.at(i) + run.outputs.at(i)));
                // Compared for equality, so it works both ways: round 3 has to report that it kept
                // its entries, and no other round may.
                QCOMPARE(run.errors.at(i).contains("kept in"), outage);
                // Only the first line of the output is the JSON report; anything after it is
                // ignored.
                const QJsonArray reports =
                    QJsonDocument::fromJson(run.outputs.at(i).section('\n', 0, 0).toUtf8()).array();
                QCOMPARE(reports.size(), 2);
                // Each chip holds the number its report says it was given.
                const auto read = folder.run(
                    {"--port", QString::number(line[std::size_t(i)].port), "--serial",
                     line[std::size_t(i)].probes.at(0), "--serial",
                     line[std::size_t(i)].probes.at(1), "--json", "read", "0x0800FF00", "4"},
                    {all_probes, "XDG_DATA_HOME=" + line[std::size_t(i)].data});
                // The chips are read by a separate run without --record, so this works in round 3
                // while the server is still down.
                const QJsonArray reads =
                    QJsonDocument::fromJson(read.output.section('\n', 0, 0).toUtf8()).array();
                QCOMPARE(reads.size(), 2);
                for (int p = 0; p < 2; ++p) {
                    const QJsonObject report = reports.at(p).toObject();
                    // Two kinds of serial share this report: "serial_number" is the number drawn
                    // from the scheme, "serial" is the probe's own.
                    const QString number = report.value("serial_number").toString();
                    QVERIFY2(!given.contains(number), qPrintable(number + " given twice"));
                    given.insert(number, report.value("serial").toString());
                    const quint32 value = number.toUInt();
                    QByteArray expected;
                    // Builds the little-endian form byte by byte, the cast keeping the lowest
                    // eight bits: number 40 gives 28 00 00 00 in hex.
                    for (int shift = 0; shift < 32; shift += 8)
                        expected.append(char(value >> shift));
                    // Makes sure that index p is the same probe in both reports before their
                    // contents are compared.
                    QCOMPARE(reads.at(p).toObject().value("serial").toString(),
                             report.value("serial").toString());
                    QCOMPARE(QByteArray::fromHex(
                                 reads.at(p).toObject().value("data").toString().toLatin1()),
                             expected);
                }
            }
            // Brought back on the same port and data only after round 3 is checked, and needed
            // before round 4 draws its numbers.
            if (outage)
                QVERIFY(server.start());
        }

        // Rounds 4 and 5 delivered what round 3 kept; a delivery asked for now finds nothing.
        for (const Station &station : line) {
            const auto deliver = folder.run({"--record", url, "record", "--deliver"},
                                            {"XDG_DATA_HOME=" + station.data});
            QCOMPARE(deliver.code, 0);
            // Both figures matter: the first shows that nothing was left to send, the second that
            // nothing was tried and failed.
            QVERIFY2(deliver.output.startsWith("0 delivered, 0 still kept locally"),
                     qPrintable(deliver.output));
            record::Location local;
            local.path = station.data + "/qz-vade32/record.sqlite";
            record::Database kept(local);
            QString error;
            QVERIFY2(kept.open(&error), qPrintable(error));
            // The empty filter also returns delivered entries, so the file shows all it ever held.
            const auto entries = kept.entries({}, &error);
            QVERIFY(entries);
            // Two and not ten: rounds that reached the database leave nothing in the local file.
            QCOMPARE(entries->size(), 2); // the outage round's two, now marked delivered
            record::Filter pending;
            pending.undelivered_only = true;
            QCOMPARE(kept.entries(pending, &error)->size(), 0);
        }

        QString error;
        const auto location = record::parse_location(url, &error);
        QVERIFY(location);
        record::Database shared(*location);
        QVERIFY2(shared.open(&error), qPrintable(error));
        const auto entries = shared.entries({}, &error);
        QVERIFY2(entries, qPrintable(error));
        // 2 probes times 4 stations times 5 rounds: 40 entries, those of the outage included. A
        // lost entry would make it fewer, one delivered twice more.
        QCOMPARE(entries->size(), 2 * stations * rounds);
        QSet<QString> ids;
        QSet<QString> numbers;
        for (const record::Entry &entry : *entries) {
            ids.insert(entry.id);
            numbers.insert(entry.serial_number);
            QCOMPARE(entry.result, record::Result::Succeeded);
            // Ties the shared record to the devices: the probe named in the entry must be the one
            // whose report gave that number.
            QCOMPARE(given.value(entry.serial_number), entry.probe_serial);
            QVERIFY(entry.station.startsWith("station "));
        }
        // With 40 entries, 40 different ids and 40 different numbers, no device was stored twice
        // under a new id or shares a number with another.
        QCOMPARE(ids.size(), 2 * stations * rounds);
        QCOMPARE(numbers.size(), 2 * stations * rounds);
        QCOMPARE(given.size(), 2 * stations * rounds);
        // Together with the count this shows that exactly 1 to 40 were used: the outage neither
        // skipped a number nor used one up.
        for (int n = 1; n <= 2 * stations * rounds; ++n)
            QVERIFY2(numbers.contains(QString::number(n)), qPrintable(QString::number(n)));
    }

    // The database stops answering once the device's serial number is taken: the run does not
    // wait for it. The device's entry is kept locally as undelivered, whether the run then ends
    // by itself, by SIGTERM while it waits, or is killed outright; once the database answers
    // again it is delivered, and stored once.
    void stalled_database_keeps_the_entry_data()
    {
        QTest::addColumn<int>("stop_signal"); // 0: none
        QTest::addColumn<int>("code");        // -1: killed
        QTest::newRow("the run ends by itself") << 0 << 0;
        // Expects 0 and not a failure: the chip is already programmed and verified when the signal
        // arrives.
        QTest::newRow("SIGTERM while it waits") << int(SIGTERM) << 0;
        QTest::newRow("killed outright while it waits") << int(SIGKILL) << -1;
    }
    void stalled_database_keeps_the_entry()
    {
        QFETCH(int, stop_signal);
        QFETCH(int, code);
        // A fresh server for each row, so no row finds entries or numbers left by the one before.
        PostgresServer server(postgres_port + 1);
        if (!server.ready())
            QSKIP(qPrintable(server.why_not()));
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QString url = server.url();
        // Size, form and start are left to the tool's defaults; the test takes the number from the
        // run's own output.
        QCOMPARE(
            folder.run({"--record", url, "serials", "add", "line", "--address", "0x0800FF00"}, {})
                .code,
            0);
        WatchedRun run(
            folder,
            {"--record", url, "--speed", "1000", "program", "@big.bin", "--serial-scheme", "line"},
            {"QZSIM_LINK_DELAY=1"});
        // The number comes from the database, so the server may only be stalled once it has been
        // announced; before that the run could not go on.
        QVERIFY2(run.wait_for("serial number "), qPrintable(run.text_so_far()));
        QVERIFY(server.stall());
        if (stop_signal != 0) {
            // The chip is done; the run is writing its entry.
            QVERIFY2(run.wait_for("Verified "), qPrintable(run.text_so_far()));
            // The second gives the run time to get from its last message about the chip into the
            // write that hangs.
            QTest::qWait(1000);
            run.signal(stop_signal);
        }
        const std::optional<int> ended = run.finish();
        // No value means that the run did not end in the time allowed, which is the freeze this
        // test is after.
        QVERIFY2(ended, "the run is still waiting on the database");
        QVERIFY2(*ended == code, qPrintable(run.text_so_far()));
        const QString number = serial_said(run.text_so_far());
        QVERIFY(!number.isEmpty());
        // A run killed by SIGKILL cannot print anything more. Its entry must be in the local file
        // all the same, as checked next, so it has to be stored there before the wait on the
        // database.
        if (stop_signal != SIGKILL)
            QVERIFY2(run.text_so_far().contains("kept in"), qPrintable(run.text_so_far()));
        // Only undelivered entries are asked for, so this also proves that the entry is still
        // marked as waiting.
        const QVector<record::Entry> kept = kept_locally(folder, true);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().serial_number, number);
        QCOMPARE(kept.first().operation, QStringLiteral("program"));

        // Must come before the delivery and before shared_entries(), which both need an answering
        // server.
        QVERIFY(server.resume());
        const auto deliver = folder.run({"--record", url, "record", "--deliver"}, {});
        QVERIFY2(deliver.code == 0, qPrintable(deliver.output));
        QVERIFY(kept_locally(folder, true).isEmpty());
        const QVector<record::Entry> stored = shared_entries(url, number);
        // The stalled run may already have sent its own write, which the server can carry out once
        // it goes on. Even then there must be one entry, not two.
        QCOMPARE(stored.size(), 1);
        // The same id shows that the entry kept locally was delivered, not a new one made for the
        // same device.
        QCOMPARE(stored.first().id, kept.first().id);
    }

    // qzvade auto with the database stopped while a board is programmed: the board gets its
    // result and its entry (kept locally) instead of the station freezing, and SIGTERM ends the
    // run.
    void stalled_database_holds_up_no_station()
    {
        PostgresServer server(postgres_port + 1);
        if (!server.ready())
            QSKIP(qPrintable(server.why_not()));
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QString url = server.url();
        QCOMPARE(
            folder.run({"--record", url, "serials", "add", "line", "--address", "0x0800FF00"}, {})
                .code,
            0);
        const QString socket = folder.dir.filePath("socket");
        WatchedRun run(
            folder,
            {"--record", url, "--speed", "1000", "auto", "@big.bin", "--serial-scheme", "line"},
            {"QZSIM_BOARD=" + socket, "QZSIM_LINK_DELAY=1"});
        // The file named by QZSIM_BOARD holds the path of a board's state; writing it puts a board
        // in front of the run that is set up above.
        folder.write("socket", folder.dir.filePath("board1.state").toUtf8());
        QVERIFY2(run.wait_for("PROGRAMMING"), qPrintable(run.text_so_far()));
        // Stalled while the board is being programmed, so that the database is gone when the
        // result has to be recorded.
        QVERIFY(server.stall());
        QTest::qWait(1000);
        // Sent before the result is out. The run has to finish the board at hand and show PASS
        // before it ends, and its exit code must still be 0.
        run.signal(SIGTERM);
        QVERIFY2(run.wait_for("board 1  PASS"), qPrintable(run.text_so_far()));
        const std::optional<int> ended = run.finish();
        QVERIFY2(ended, "the run is still waiting on the database");
        QVERIFY2(*ended == 0, qPrintable(run.text_so_far()));
        const QVector<record::Entry> kept = kept_locally(folder, true);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(int(kept.first().result), int(record::Result::Succeeded));
        QVERIFY(!kept.first().serial_number.isEmpty());
        // The number shown to the operator and the one in the kept entry must agree, or the board
        // could not be traced later.
        QVERIFY(run.text_so_far().contains("serial " + kept.first().serial_number));
    }
};

QTEST_GUILESS_MAIN(TestRecordPostgres)
#include "test_record_postgres.moc"
