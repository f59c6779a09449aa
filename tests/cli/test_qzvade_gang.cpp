// qzvade on several probes at once, as a real process against real stand-ins (one per probe):
// each row a gang command line, the stand-in's switches (per-probe ones name their serial),
// what is done on the way, the exit code and each probe's row of the final table.
#include "tool_folder.h"

#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace tool_folder;

namespace {

const QStringList four{"--serial", "A", "--serial", "B", "--serial", "C", "--serial", "D"};
const QString four_probes = QStringLiteral("QZSIM_PROBES=A,B,C,D");

// The table's row of `serial`: its result column and the rest of the line.
QString table_row(const QString &output, const QString &serial)
{
    const QRegularExpression row(QStringLiteral("^%1 +(\\S.*)$").arg(serial),
                                 QRegularExpression::MultilineOption);
    return row.match(output).captured(1);
}

// A fake sysfs tree with a CMSIS-DAP probe of each serial given, and a mouse.
bool lay_out_sysfs(const QString &root, const QStringList &serials)
{
    const auto device = [&root](const QString &bus, const QMap<QString, QString> &attributes) {
        const QString folder = root + "/bus/usb/devices/" + bus;
        if (!QDir().mkpath(folder))
            return false;
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            QFile file(folder + "/" + it.key());
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8() + "\n") < 0)
                return false;
        }
        return true;
    };
    bool ok = device("1-2", {{"idVendor", "046d"}, {"idProduct", "c077"}, {"product", "Mouse"}});
    for (int i = 0; i < serials.size(); ++i)
        ok = ok && device(QStringLiteral("1-1.%1").arg(i + 1), {{"idVendor", "c251"},
                                                                {"idProduct", "f001"},
                                                                {"product", "Probe CMSIS-DAP v2"},
                                                                {"serial", serials.at(i)}});
    return ok;
}

} // namespace

class TestQzvadeGang : public QObject {
    Q_OBJECT

private slots:
    void gang_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("rows");       // "SERIAL result-and-message fragment"
        QTest::addColumn<QStringList>("programmed"); // chips that must hold the image after

        QTest::newRow("four probes at once")
            << four + QStringList{"program", "@big.bin"} << QStringList{four_probes} << false << 0
            << QStringList{"A ok", "B ok", "C ok", "D ok"} << QStringList{"A", "B", "C", "D"};
        QTest::newRow("a stuck cell on one probe")
            << four + QStringList{"program", "@big.bin"}
            << QStringList{four_probes, "QZSIM_STUCK_CELL_C=0x08000010"} << false << 1
            << QStringList{"A ok", "B ok", "C FAILED", "C verify failed at 0x08000010", "D ok"}
            << QStringList{"A", "B", "D"};
        QTest::newRow("one probe lost")
            << four + QStringList{"program", "@big.bin"}
            << QStringList{four_probes, "QZSIM_PROBE_LOST_AFTER_B=0"} << false << 4
            << QStringList{"A ok", "B LOST", "B the probe stopped answering", "C ok", "D ok"}
            << QStringList{"A", "C", "D"};
        QTest::newRow("an unknown serial")
            << QStringList{"--serial", "A", "--serial", "Z", "program", "@big.bin"}
            << QStringList{"QZSIM_PROBES=A,B"} << false << 3
            << QStringList{"A ok", "Z NO CONNECTION", "Z unable to find a matching CMSIS-DAP"}
            << QStringList{"A"};
        QTest::newRow("every probe attached")
            << QStringList{"--all-probes", "program", "@big.bin"}
            << QStringList{"QZSIM_PROBES=P1,P2", "QZ_SYSFS_ROOT=@sys"} << false << 0
            << QStringList{"P1 ok", "P2 ok"} << QStringList{"P1", "P2"};
        QTest::newRow("SIGINT in the middle")
            << QStringList{"--speed",  "100", "--serial", "A",
                           "--serial", "B",   "program",  "@big.bin"}
            << QStringList{"QZSIM_PROBES=A,B", "QZSIM_LINK_DELAY=1"} << true << 130
            << QStringList{"A INTERRUPTED", "B INTERRUPTED"} << QStringList{};
    }

    void gang()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, switches);
        QFETCH(bool, interrupt);
        QFETCH(int, code);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, programmed);
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(lay_out_sysfs(folder.dir.filePath("sys"), {"P1", "P2"}));

        const ToolFolder::Outcome outcome =
            folder.run(arguments, switches, interrupt ? "Erased" : QString(),
                       [](qint64 tool) { ::kill(pid_t(tool), SIGINT); });
        QVERIFY2(outcome.code == code,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(outcome.code).arg(outcome.output)));
        for (const QString &row : rows)
            QVERIFY2(
                table_row(outcome.output, row.section(' ', 0, 0)).contains(row.section(' ', 1)),
                qPrintable(row + "\n" + outcome.output));
        QVERIFY(live_servers().empty());

        // Read back by a gang of its own: -o FILE gives FILE.<serial>.
        if (programmed.isEmpty())
            return;
        QStringList read_back;
        for (const QString &serial : programmed)
            read_back << "--serial" << serial;
        read_back << "read"
                  << "0x08000000"
                  << "16384"
                  << "-o"
                  << "@back";
        const ToolFolder::Outcome read = folder.run(read_back, switches.filter("QZSIM_PROBES"));
        QVERIFY2(read.code == 0, qPrintable(read.output));
        if (programmed.size() == 1) // a single --serial is no gang: FILE itself
            QVERIFY(QFile::rename(folder.dir.filePath("back"),
                                  folder.dir.filePath("back." + programmed.first())));
        for (const QString &serial : programmed) {
            QFile back(folder.dir.filePath("back." + serial));
            QVERIFY2(back.open(QIODevice::ReadOnly), qPrintable(serial));
            QVERIFY2(back.readAll() == ToolFolder::pattern(16 * 1024), qPrintable(serial));
        }
    }

    // One JSON object per probe, each with its serial and outcome.
    void json_array()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        const ToolFolder::Outcome outcome =
            folder.run({"--json", "--serial", "A", "--serial", "Z", "erase"}, {"QZSIM_PROBES=A"});
        QCOMPARE(outcome.code, 3);
        const QJsonArray reports =
            QJsonDocument::fromJson(outcome.output.section('\n', 0, 0).toUtf8()).array();
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0)["serial"].toString(), QStringLiteral("A"));
        QCOMPARE(reports.at(0)["exit_code"].toInt(), 0);
        QCOMPARE(reports.at(1)["serial"].toString(), QStringLiteral("Z"));
        QCOMPARE(reports.at(1)["result"].toString(), QStringLiteral("could_not_connect"));
    }

    // A serial read from a device is data: one that is not a plain word stops --all-probes
    // before any server starts, so no server ever gets it as Tcl (nor a file name as a path).
    void hostile_serials_start_nothing_data()
    {
        QTest::addColumn<QString>("serial"); // "@" stands for the test's folder
        QTest::newRow("Tcl that creates a file") << "A[close [open @/injected w]]";
        QTest::newRow("a second word") << "A [shutdown]";
        QTest::newRow("a command separator") << "A;shutdown";
        QTest::newRow("a path") << "../../injected";
        QTest::newRow("a terminal control") << "A\x1b[2J";
    }

    void hostile_serials_start_nothing()
    {
        QFETCH(QString, serial);
        ToolFolder folder;
        QVERIFY(folder.ready);
        serial.replace("@", folder.dir.path());
        QVERIFY(lay_out_sysfs(folder.dir.filePath("sys"), {"P1", serial}));
        const ToolFolder::Outcome outcome =
            folder.run({"--all-probes", "erase"},
                       {"QZSIM_PROBES=P1", "QZ_SYSFS_ROOT=" + folder.dir.filePath("sys")});
        QVERIFY2(outcome.code == 2, qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains("the probe at USB 1-1.2"), qPrintable(outcome.output));
        QVERIFY2(!outcome.output.contains('\x1b'), qPrintable(outcome.output));
        QVERIFY(!QFile::exists(folder.dir.filePath("injected")));
        // Not even the good probe's server ran: its chip was never opened.
        QVERIFY(!QFile::exists(folder.state.path() + ".P1"));
    }

    // Two devices with one serial are one probe to the server: one run, one row.
    void one_serial_is_one_probe()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(lay_out_sysfs(folder.dir.filePath("sys"), {"P1", "P1", "P2"}));
        const QString sysfs = "QZ_SYSFS_ROOT=" + folder.dir.filePath("sys");
        const ToolFolder::Outcome gang =
            folder.run({"--all-probes", "erase"}, {"QZSIM_PROBES=P1,P2", sysfs});
        QVERIFY2(gang.code == 0, qPrintable(gang.output));
        QCOMPARE(gang.output.count(QRegularExpression("^P1 ", QRegularExpression::MultilineOption)),
                 1);
        QVERIFY2(table_row(gang.output, "P2").startsWith("ok"), qPrintable(gang.output));
        const ToolFolder::Outcome listed = folder.run({"probes"}, {sysfs});
        QCOMPARE(listed.output.count('\n'), 2);
    }

    // A device's texts cannot break the listing's lines or reach the terminal as controls.
    void probes_listed_with_controls_escaped()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(lay_out_sysfs(folder.dir.filePath("sys"), {"A\tB\nC\x1b[2J\\"}));
        const ToolFolder::Outcome text =
            folder.run({"probes"}, {"QZ_SYSFS_ROOT=" + folder.dir.filePath("sys")});
        QCOMPARE(text.code, 0);
        QCOMPARE(
            text.output,
            QStringLiteral("cmsis-dap\tA\\x09B\\x0aC\\x1b[2J\\\\\tProbe CMSIS-DAP v2\t1-1.1\n"));
    }

    void probes_listed()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(lay_out_sysfs(folder.dir.filePath("sys"), {"P1", "P2"}));
        const QString sysfs = "QZ_SYSFS_ROOT=" + folder.dir.filePath("sys");
        const ToolFolder::Outcome text = folder.run({"probes"}, {sysfs});
        QCOMPARE(text.code, 0);
        QCOMPARE(text.output, QStringLiteral("cmsis-dap\tP1\tProbe CMSIS-DAP v2\t1-1.1\n"
                                             "cmsis-dap\tP2\tProbe CMSIS-DAP v2\t1-1.2\n"));
        const ToolFolder::Outcome json = folder.run({"probes", "--json"}, {sysfs});
        const QJsonArray probes = QJsonDocument::fromJson(json.output.toUtf8()).array();
        QCOMPARE(probes.size(), 2);
        QCOMPARE(probes.at(1)["serial"].toString(), QStringLiteral("P2"));
        QCOMPARE(probes.at(1)["bus_path"].toString(), QStringLiteral("1-1.2"));
    }
};

QTEST_GUILESS_MAIN(TestQzvadeGang)
#include "test_qzvade_gang.moc"
