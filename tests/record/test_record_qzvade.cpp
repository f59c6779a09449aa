// qzvade's runs on record, as a real process against the stand-in, with the record in an
// SQLite file: one entry per operation that changes or checks the flash, whatever its end;
// an unwritable record said in so many words beside the operation's own result; serial
// numbers taken from a scheme, written into the chip and never into the user's file; lists
// of numbers that would give one number twice refused; exports no spreadsheet runs and a table
// no terminal obeys; a record file taken away while auto runs laid out anew.
#include "cli/tool_folder.h"
#include "record/record_database.h"
#include "support/small_tmpfs.h"
#include "watched_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>

using namespace tool_folder;

namespace {

QString record_path(const ToolFolder &folder)
{
    return folder.dir.filePath("data/qz-vade32/record.sqlite");
}

std::optional<QVector<record::Entry>> entries_in(const QString &path, QString *error)
{
    record::Location location;
    location.path = path;
    record::Database db(location);
    if (!db.open(error))
        return std::nullopt;
    return db.entries({}, error);
}

// The bytes a `qzvade read ADDR SIZE` hex dump shows.
QByteArray dumped_bytes(const QString &output)
{
    QByteArray bytes;
    static const QRegularExpression line(QStringLiteral("^[0-9a-fA-F]{8}  ((?:[0-9a-fA-F]{2} +)+)"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(output);
    while (it.hasNext())
        bytes += QByteArray::fromHex(it.next().captured(1).remove(' ').toLatin1());
    return bytes;
}

// The last JSON object on stdout.
QJsonObject json_report(const QString &output)
{
    for (const QString &text : output.split('\n'))
        if (text.startsWith('{'))
            return QJsonDocument::fromJson(text.toUtf8()).object();
    return {};
}

} // namespace

class TestRecordQzvade : public QObject {
    Q_OBJECT

private slots:
    void one_entry_per_operation_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("operation"); // empty: nothing on record
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("failure");
        const QStringList none;
        QTest::newRow("program") << QStringList{"program", "@fw.bin"} << none << false << 0
                                 << "program"
                                 << "succeeded"
                                 << "";
        QTest::newRow("verify of a blank chip")
            << QStringList{"verify", "@fw.bin"} << none << false << 1 << "verify"
            << "failed"
            << "verify failed";
        QTest::newRow("erase") << QStringList{"erase"} << none << false << 0 << "erase"
                               << "succeeded"
                               << "";
        QTest::newRow("option write")
            << QStringList{"options", "--set", "BOR_EN=1"} << none << false << 0 << "options"
            << "succeeded"
            << "";
        QTest::newRow("stuck cell")
            << QStringList{"program", "@fw.bin"} << QStringList{"QZSIM_STUCK_CELL=0x08000010"}
            << false << 1 << "program"
            << "failed"
            << "verify failed at 0x08000010: read 0xff, expected 0x73";
        QTest::newRow("lost probe")
            << QStringList{"program", "@fw.bin"} << QStringList{"QZSIM_PROBE_LOST_AFTER=0"} << false
            << 4 << "program"
            << "connection lost"
            << "the probe stopped answering";
        QTest::newRow("interrupt") << QStringList{"--speed", "100", "program", "@big.bin"}
                                   << QStringList{"QZSIM_LINK_DELAY=1"} << true << 130 << "program"
                                   << "interrupted"
                                   << "interrupted";
        QTest::newRow("no probe") << QStringList{"erase"} << QStringList{"QZSIM_NO_PROBE=1"}
                                  << false << 3 << "erase"
                                  << "failed"
                                  << "CMSIS-DAP";
        QTest::newRow("option read: not on record")
            << QStringList{"options"} << none << false << 0 << ""
            << ""
            << "";
        QTest::newRow("memory read: not on record")
            << QStringList{"read", "0x08000000", "16"} << none << false << 0 << ""
            << ""
            << "";
    }
    void one_entry_per_operation()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, switches);
        QFETCH(bool, interrupt);
        QFETCH(int, code);
        QFETCH(QString, operation);
        QFETCH(QString, result);
        QFETCH(QString, failure);
        ToolFolder folder;
        QVERIFY(folder.ready);
        const auto outcome = folder.run(arguments, switches, interrupt ? "Erased" : QString(),
                                        [](qint64 tool) { ::kill(pid_t(tool), SIGINT); });
        QVERIFY2(outcome.code == code, qPrintable(outcome.output));
        QString error;
        const auto entries = entries_in(record_path(folder), &error);
        QVERIFY2(entries, qPrintable(error));
        if (operation.isEmpty()) {
            QVERIFY(entries->isEmpty());
            return;
        }
        QCOMPARE(entries->size(), 1);
        const record::Entry &entry = entries->first();
        QCOMPARE(entry.operation, operation);
        QCOMPARE(record::result_name(entry.result), result);
        QVERIFY2(entry.failure.contains(failure), qPrintable(entry.failure));
        QCOMPARE(entry.front_end, QStringLiteral("qzvade"));
        QCOMPARE(entry.adapter_driver, QStringLiteral("cmsis-dap"));
        QCOMPARE(entry.station, record::host_station());
        QCOMPARE(entry.tool_version, QStringLiteral("1.0.8"));
        QVERIFY(qAbs(entry.time.msecsTo(QDateTime::currentDateTimeUtc())) < 120000);
        QVERIFY(entry.duration_ms > 0);
        if (code != 3) // the server never opened a probe
            QCOMPARE(entry.probe_serial, QStringLiteral("QZSIM0001"));
        const QString image =
            arguments.last().startsWith('@') ? arguments.last().mid(1) : QString();
        if (!image.isEmpty()) {
            QFile file(folder.dir.filePath(image));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QCOMPARE(entry.image_path, folder.dir.filePath(image));
            QCOMPARE(entry.image_size, qint64(bytes.size()));
            QCOMPARE(entry.image_crc32, record::crc32_of(bytes));
        }
    }

    // The record read back through `qzvade record`: the table's filters, CSV and JSON.
    void record_command_reads_back()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        QCOMPARE(folder.run({"--station", "west 1", "program", "@fw.bin"}, {}).code, 0);
        QCOMPARE(folder.run({"erase"}, {"QZSIM_PROBES=B7"}).code, 0);
        QString error;
        const auto entries = entries_in(record_path(folder), &error);
        QVERIFY2(entries && entries->size() == 2, qPrintable(error));

        const auto csv = folder.run({"record", "--csv"}, {});
        QCOMPARE(csv.code, 0);
        const QStringList lines = csv.output.split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), record::csv_columns().join(','));
        QVERIFY(lines.at(1).startsWith(entries->at(0).id + ',')); // the erase: newest first
        QVERIFY(lines.at(1).contains(",B7,"));
        QVERIFY(lines.at(2).contains(",west 1,"));
        QVERIFY(lines.at(2).contains(
            QStringLiteral(",%1,").arg(entries->at(1).image_crc32, 8, 16, QChar('0'))));

        const auto by_probe = folder.run({"record", "--serial", "B7", "--json"}, {});
        QCOMPARE(by_probe.code, 0);
        const QJsonArray array =
            QJsonDocument::fromJson(by_probe.output.section('\n', 0, 0).toUtf8()).array();
        QCOMPARE(array.size(), 1);
        QCOMPARE(array.at(0).toObject().value("operation").toString(), QStringLiteral("erase"));
        QCOMPARE(array.at(0).toObject().value("id").toString(), entries->at(0).id);

        const auto later = folder.run({"record", "--since", "2999-01-01", "--csv"}, {});
        QCOMPARE(later.output.split("\r\n", Qt::SkipEmptyParts).size(), 1); // the header alone
        QCOMPARE(folder.run({"record", "--since", "yesterday"}, {}).code, 2);
    }

    // A record that cannot be written is said in red words; the operation's own result and
    // exit code stay as they were, and a success that is not on record exits 5.
    void unwritable_record_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        for (const char *damage : {"corrupt", "read-only", "full disk"}) {
            QTest::addRow("%s, program succeeds", damage)
                << damage << QStringList() << 5 << "not_recorded";
            QTest::addRow("%s, stuck cell", damage)
                << damage << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << 1 << "failed";
        }
    }
    void unwritable_record()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, switches);
        QFETCH(int, code);
        QFETCH(QString, result);
        ToolFolder folder;
        QVERIFY(folder.ready);
        std::unique_ptr<SmallTmpfs> disk;
        QString data = folder.dir.filePath("data");
        if (damage == "corrupt") {
            QVERIFY(QDir().mkpath(data + "/qz-vade32"));
            folder.write("data/qz-vade32/record.sqlite", QByteArray(8192, '\x5a'));
        } else {
            disk = std::make_unique<SmallTmpfs>(64);
            if (!disk->ready())
                QSKIP(qPrintable(disk->why_not()));
            data = disk->path();
            // A record that worked before: the damage comes later.
            QCOMPARE(folder.run({"erase"}, {"XDG_DATA_HOME=" + data}).code, 0);
            if (damage == "full disk")
                QVERIFY(disk->fill());
            else
                QCOMPARE(::mount(nullptr, QFile::encodeName(data).constData(), nullptr,
                                 MS_REMOUNT | MS_RDONLY, nullptr),
                         0);
        }
        const auto outcome = folder.run({"--json", "program", "@big.bin"},
                                        switches + QStringList{"XDG_DATA_HOME=" + data});
        QVERIFY2(outcome.code == code, qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains("cannot be written") &&
                     outcome.output.contains("this operation is not on record"),
                 qPrintable(outcome.output));
        const QJsonObject report = json_report(outcome.output);
        QCOMPARE(report.value("result").toString(), result);
        QCOMPARE(report.value("record").toObject().value("written").toString(),
                 QStringLiteral("not_written"));
        if (code == 1)
            QVERIFY(report.value("message").toString().startsWith("verify failed at 0x08000010"));
    }

    // Numbers from a scheme go into the chip from a private copy of the image; a field over
    // the image's data is refused before a number is taken or the chip touched.
    void serial_numbers_from_a_scheme()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QByteArray original = ToolFolder::pattern(300);
        const auto add = folder.run({"serials", "add", "SN", "--address", "0x0800FF00", "--size",
                                     "4", "--form", "be", "--start", "0x1000", "--step", "3"},
                                    {});
        QVERIFY2(add.code == 0, qPrintable(add.output));
        QVERIFY(folder.run({"serials", "add", "bad", "--address", "0x0800FFFE", "--size", "4"}, {})
                    .output.contains("outside the flash"));
        QCOMPARE(folder.run({"serials", "add", "over", "--address", "0x08000010"}, {}).code, 0);
        const auto list = folder.run({"serials", "list"}, {});
        QVERIFY(list.output.contains("SN  0x0800ff00  4 bytes  be  start 4096 step 3"));

        for (const QString expected : {"00001000", "00001003"}) {
            const auto run = folder.run({"program", "@fw.bin", "--serial-scheme", "SN"}, {});
            QVERIFY2(run.code == 0, qPrintable(run.output));
            const auto read = folder.run({"read", "0x0800FF00", "4"}, {});
            QCOMPARE(dumped_bytes(read.output).toHex(), expected.toLatin1());
            const auto image = folder.run({"read", "0x08000000", "300"}, {});
            QCOMPARE(dumped_bytes(image.output), original);
        }
        QFile file(folder.dir.filePath("fw.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);

        QCOMPARE(folder.run({"erase"}, {}).code, 0);
        const auto refused = folder.run({"program", "@fw.bin", "--serial-scheme", "over"}, {});
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.output.contains("the image holds data at 0x08000010"),
                 qPrintable(refused.output));
        QCOMPARE(dumped_bytes(folder.run({"read", "0x08000000", "4"}, {}).output).toHex(),
                 QByteArray("ffffffff")); // never programmed
        QCOMPARE(folder.run({"program", "@fw.bin", "--serial-scheme", "nope"}, {}).code, 2);

        QString error;
        const auto entries = entries_in(record_path(folder), &error);
        QVERIFY2(entries, qPrintable(error));
        QStringList numbers;
        for (const record::Entry &entry : *entries)
            if (entry.operation == "program")
                numbers.prepend(entry.serial_number);
        // The two refusals touched no device: no entry of theirs.
        QCOMPARE(numbers, (QStringList{"4096", "4099"}));
    }

    // A command refused before or without touching the device (a usage or file error, an
    // unknown scheme, the option bytes' guard, no serial number to be had) is no device's
    // entry: the record's device entries stay as they were.
    void refusals_are_no_device_entries_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown serial scheme")
            << QStringList{"program", "@fw.bin", "--serial-scheme", "nope"} << 2 << "nope";
        QTest::newRow("missing image")
            << QStringList{"program", "@gone.bin"} << 2 << "no such file";
        QTest::newRow("--address outside flash")
            << QStringList{"program", "--address", "0x20000000", "@fw.bin"} << 2
            << "lies outside flash";
        QTest::newRow("raising RDP without --allow-protect")
            << QStringList{"options", "--set", "RDP=1"} << 2 << "--allow-protect";
        // The shared record cannot be reached: no number can be taken, the chip is not touched.
        QTest::newRow("no serial number to be had")
            << QStringList{"--record",        "postgresql://nobody@127.0.0.1:1/none",
                           "program",         "@fw.bin",
                           "--serial-scheme", "SN"}
            << 3 << "no serial number";
    }
    void refusals_are_no_device_entries()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, said);
        ToolFolder folder;
        QVERIFY(folder.ready);
        QCOMPARE(folder.run({"serials", "add", "SN", "--address", "0x0800FF00"}, {}).code, 0);
        QCOMPARE(folder.run({"erase"}, {}).code, 0);
        QString error;
        const auto before = entries_in(record_path(folder), &error);
        QVERIFY2(before && before->size() == 1, qPrintable(error));

        const auto refused = folder.run(arguments, {});
        QVERIFY2(refused.code == code, qPrintable(refused.output));
        QVERIFY2(refused.output.contains(said), qPrintable(refused.output));
        const auto after = entries_in(record_path(folder), &error);
        QVERIFY2(after, qPrintable(error));
        QCOMPARE(after->size(), 1);
        QCOMPARE(after->first().id, before->first().id);
        QCOMPARE(dumped_bytes(folder.run({"read", "0x08000000", "4"}, {}).output).toHex(),
                 QByteArray("ffffffff")); // the erased chip was never programmed
    }

    // A list is taken as the scheme writes its numbers: values that come out as the same bytes
    // are one number, and the whole list is refused with them named; so is a value whose bytes
    // all read 0xFF, as an erased field does.
    void serial_lists_refused_data()
    {
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QStringList>("said"); // empty: accepted
        QTest::newRow("one hex number written four ways")
            << QStringList{"--form", "hex", "--size", "4"}
            << QByteArray("0xab\n0xAB\n171\n0171\n5\n")
            << QStringList{"00AB", "0xab", "0xAB", "171", "0171"};
        QTest::newRow("two decimal numbers twice each")
            << QStringList{"--form", "dec", "--size", "3"} << QByteArray("7\n8\n007\n0x8\n9\n")
            << QStringList{"007 as value 1 (7), value 3 (007)",
                           "008 as value 2 (8), value 4 (0x8)"};
        QTest::newRow("binary, all 0xFF")
            << QStringList{"--form", "le", "--size", "2"} << QByteArray("1\n0xffff\n")
            << QStringList{"0xffff", "0xFF"};
        QTest::newRow("distinct values") << QStringList{"--form", "be", "--size", "2"}
                                         << QByteArray("1\n0x2\n03\n0xfffe\n") << QStringList();
    }
    void serial_lists_refused()
    {
        QFETCH(QStringList, form);
        QFETCH(QByteArray, values);
        QFETCH(QStringList, said);
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("values.txt", values);
        const auto add = folder.run(QStringList{"serials", "add", "list", "--address", "0x0800FF00",
                                                "--values", "@values.txt"} +
                                        form,
                                    {});
        const auto list = folder.run({"serials", "list"}, {});
        if (said.isEmpty()) {
            QVERIFY2(add.code == 0, qPrintable(add.output));
            QVERIFY(list.output.contains("list  0x0800ff00"));
            return;
        }
        QVERIFY2(add.code == 2, qPrintable(add.output));
        for (const QString &text : said)
            QVERIFY2(add.output.contains(text), qPrintable(add.output));
        QVERIFY2(!list.output.contains("list  0x0800ff00"), qPrintable(list.output));
    }

    // A station name or probe serial a spreadsheet would run as a formula is exported as text,
    // by qzvade record --csv; the table shows control characters escaped, one row per entry.
    void hostile_fields_stay_text()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QStringList formulas{"=HYPERLINK(\"http://x.example/\",\"open\")", "+1+2", "-3",
                                   "@SUM(A1)"};
        for (const QString &station : formulas) // one argument: "@..." alone names a file
            QCOMPARE(folder.run({"--station=" + station, "erase"}, {}).code, 0);
        QCOMPARE(folder.run({"erase"}, {"QZSIM_PROBES=-P1"}).code, 0);
        const QString forged = "a\r\n2099-01-01T00:00:00.000Z  forged\x1b[2J\x07";
        QCOMPARE(folder.run({"--station", forged, "erase"}, {}).code, 0);

        const auto csv = folder.run({"record", "--csv"}, {});
        QCOMPARE(csv.code, 0);
        const int station = record::csv_columns().indexOf("station");
        const int probe = record::csv_columns().indexOf("probe_serial");
        QStringList stations;
        QStringList probes;
        static const QRegularExpression row_end(QStringLiteral("\r\n(?=[0-9a-f]{8}-)"));
        for (const QString &line : csv.output.split(row_end).mid(1)) {
            // Simple fields only, apart from the quoted one: the formulas hold a comma.
            QStringList fields;
            static const QRegularExpression field(
                QStringLiteral("(\"(?:[^\"]|\"\")*\"|[^,]*)(,|$)"));
            auto it = field.globalMatch(line.trimmed());
            while (it.hasNext()) {
                const auto match = it.next();
                if (match.capturedLength(0) == 0)
                    break;
                QString text = match.captured(1);
                if (text.startsWith('"'))
                    text = text.mid(1, text.size() - 2).replace("\"\"", "\"");
                fields.append(text);
            }
            stations.append(fields.value(station));
            probes.append(fields.value(probe));
        }
        for (const QString &formula : formulas)
            QVERIFY2(stations.contains("'" + formula), qPrintable(stations.join('|')));
        QVERIFY2(probes.contains("'-P1"), qPrintable(probes.join('|')));

        const auto table = folder.run({"record"}, {});
        QCOMPARE(table.code, 0);
        QVERIFY(!table.output.contains('\x1b') && !table.output.contains('\x07') &&
                !table.output.contains('\r'));
        QVERIFY2(table.output.contains("a\\x0d\\x0a2099-01-01T00:00:00.000Z  forged\\x1b[2J\\x07"),
                 qPrintable(table.output));
        // The header and one line per entry: the name forged no row.
        QCOMPARE(table.output.split('\n', Qt::SkipEmptyParts).size(), 1 + formulas.size() + 2);
    }

    // The record file deleted or moved away while auto runs: the next board's entry lays it out
    // anew where it belongs instead of failing on the file that is gone.
    void record_file_taken_away_during_auto_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("deleted") << false;
        QTest::newRow("moved") << true;
    }
    void record_file_taken_away_during_auto()
    {
        QFETCH(bool, moved);
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QString socket = folder.dir.filePath("socket");
        WatchedRun run(folder, {"auto", "@fw.bin", "--count", "2"}, {"QZSIM_BOARD=" + socket});
        folder.write("socket", folder.dir.filePath("board1.state").toUtf8());
        QVERIFY2(run.wait_for("board 1  PASS"), qPrintable(run.text_so_far()));
        const QString path = record_path(folder);
        const QString away = folder.dir.filePath("away.sqlite");
        QVERIFY(moved ? QFile::rename(path, away) : QFile::remove(path));
        QFile::remove(socket);
        QTest::qWait(600); // the loop sees the socket empty
        folder.write("socket", folder.dir.filePath("board2.state").toUtf8());
        const std::optional<int> ended = run.finish();
        QVERIFY(ended);
        QVERIFY2(*ended == 0, qPrintable(run.text_so_far()));
        QVERIFY2(run.text_so_far().contains("board 2  PASS"), qPrintable(run.text_so_far()));
        QString error;
        const auto anew = entries_in(path, &error);
        QVERIFY2(anew, qPrintable(error));
        QCOMPARE(anew->size(), 1);
        QCOMPARE(int(anew->first().result), int(record::Result::Succeeded));
        if (moved)
            QCOMPARE(entries_in(away, &error).value_or(QVector<record::Entry>()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecordQzvade)
#include "test_record_qzvade.moc"
