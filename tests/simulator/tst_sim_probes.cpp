// The stand-in's ports and probes: telnet_port / tcl_port / gdb_port as the real server takes
// them, several probes named by QZSIM_PROBES, one picked by `adapter serial`, each with its
// own chip, and several stand-ins side by side.
#include "sim_client.h"
#include "support/sim_server.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

namespace {

// A stand-in on ports of its choosing: started from its own folder with the CMSIS-DAP (or
// given) scripts, extra arguments and environment; ready once its start-up has ended.
class StandIn {
public:
    // Nothing runs until start(). The given variables are laid over the system's environment and
    // win over equal names there; an empty scripts list stands for the CMSIS-DAP ones.
    StandIn(QStringList extra, QMap<QString, QString> env, QStringList scripts = {})
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (auto it = env.constBegin(); it != env.constEnd(); ++it)
            e.insert(it.key(), it.value());
        process_.setProcessEnvironment(e);
        // console() reads standard output only, so the error output has to be merged into it for
        // the "Error:" lines to be seen.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setWorkingDirectory(QFileInfo(SimServer::program()).absolutePath());
        args_ = (scripts.isEmpty() ? SimServer::cmsisDapArgs() : scripts) + extra;
    }
    ~StandIn()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // False means that the process ended early or was not ready within 15 seconds. In the first
    // case exitCode() and console() tell why.
    bool start()
    {
        process_.start(SimServer::program(), args_);
        QDeadlineTimer deadline(15000);
        // Which line marks the end of the start-up depends on the gdb_port setting: "gdb port
        // disabled" without a port, "Listening on port 4000 for gdb connections" with one.
        while (!console().contains("gdb port disabled") && !console().contains("gdb connections")) {
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            // The short wait also takes in new output, and it returns after 50 ms at the latest so
            // that a dead process or the deadline is noticed.
            process_.waitForReadyRead(50);
        }
        return true;
    }
    // Reading empties the process's buffer, so all output is gathered here and each call returns
    // everything since the start. The bytes are decoded as a whole, which keeps a character split
    // between two reads intact.
    QString console()
    {
        output_ += process_.readAll();
        return QString::fromUtf8(output_);
    }
    // Waits up to 10 seconds for the end and takes in the last output. A process still running
    // then gives -1.
    int exitCode()
    {
        process_.waitForFinished(10000);
        console();
        return process_.state() == QProcess::NotRunning ? process_.exitCode() : -1;
    }

private:
    QStringList args_;
    QProcess process_;
    QByteArray output_;
};

// The serial of the one probe attached when QZSIM_PROBES is unset.
const QString default_serial = QStringLiteral("QZSIM0001");

QStringList own_ports(const QString &telnet)
{
    return {"-c", "telnet_port " + telnet, "-c", "gdb_port disabled", "-c", "tcl_port disabled"};
}

} // namespace

class TestSimProbes : public QObject {
    Q_OBJECT

private slots:
    void port_settings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("absent");
        // The lines have to appear in this order. The absent texts name what would show if a
        // setting were ignored, such as the usual tcl port 6666.
        QTest::newRow("disabled") << own_ports("4455")
                                  << QStringList{"Info : tcl server disabled",
                                                 "Info : Listening on port 4455 for telnet "
                                                 "connections",
                                                 "Info : SWD DPIDR 0x0bc11477",
                                                 "Info : gdb port disabled"}
                                  << QStringList{"Listening on port 6666", "gdb connections"};
        QTest::newRow("numbers") << QStringList{"-c", "telnet_port 4455", "-c", "gdb_port 4000",
                                                "-c", "tcl_port 7000"}
                                 << QStringList{"Info : Listening on port 7000 for tcl connections",
                                                "Info : Listening on port 4455 for telnet "
                                                "connections",
                                                "Info : starting gdb server for qz32f030.cpu on "
                                                "4000",
                                                "Info : Listening on port 4000 for gdb connections"}
                                 << QStringList{"Listening on port 4444", "on port 3333"};
    }
    void port_settings()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, absent);
        SimStateFile state;
        StandIn server(args, {{"QZSIM_STATE", state.path()}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        const QStringList console = server.console().split('\n');
        // Each search starts where the last line was found, so a line that is present but too
        // early counts as missing. Whole lines are compared, not parts of them.
        int at = 0;
        for (const QString &line : lines) {
            at = console.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(line + " missing in order:\n" + server.console()));
        }
        for (const QString &text : absent)
            QVERIFY2(!server.console().contains(text), qPrintable(text));
        TelnetClient c;
        QVERIFY(c.open(4455));
        // The greeting ends with a prompt of its own. It has to be read first, or run() would take
        // that prompt for the end of its command's reply.
        QVERIFY(c.read_prompts().endsWith("Open On-Chip Debugger\r\n\r> "));
        QVERIFY(c.run("targets\r\n").contains("qz32f030.cpu       cortex_m   little"));
        // Configuration only: once the server is up the setting stays.
        QCOMPARE(c.run("telnet_port 4456\r\n"),
                 raw("telnet_port 4456\r\n\0"
                     "The 'telnet_port' command must be used before 'init'.\r\n\r\n\r> "));

        // A second server on the same telnet port fails as the real one does.
        StandIn second(args, {{"QZSIM_STATE", state.path() + "2"}});
        QVERIFY(!second.start());
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(
            second.console().endsWith(
                "Error: couldn't bind telnet to socket on port 4455: Address already in use\n"),
            qPrintable(second.console()));
    }

    // Two probes of three, each with its own stand-in, telnet port and chip, at the same time.
    void probes_side_by_side()
    {
        SimStateFile state;
        const QMap<QString, QString> env{{"QZSIM_STATE", state.path()}, {"QZSIM_PROBES", "A,B,C"}};
        auto serving = [&](const QString &serial, const QString &port) {
            return std::make_unique<StandIn>(
                QStringList{"-c", "adapter serial " + serial} + own_ports(port), env);
        };
        auto a = serving("A", "4455");
        auto b = serving("B", "4456");
        QVERIFY2(a->start(), qPrintable(a->console()));
        QVERIFY2(b->start(), qPrintable(b->console()));
        QVERIFY(a->console().contains("Info : CMSIS-DAP: Serial# = A\n"));
        QVERIFY(b->console().contains("Info : CMSIS-DAP: Serial# = B\n"));
        TelnetClient ca, cb;
        QVERIFY(ca.open(4455));
        QVERIFY(cb.open(4456));
        ca.read_prompts();
        cb.read_prompts();
        // The last digit of FLASH_WRPR is left off on purpose: adding "1" gives 0x00000001 for
        // probe A, "2" gives 0x00000002 for probe B.
        const QByteArray write = "qz32f030 options_write 0 FLASH_OPTR=0x0155BEAA,"
                                 "FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x0000000";
        QVERIFY(ca.run(write + "1\r\n").contains("options_write ok"));
        QVERIFY(cb.run(write + "2\r\n").contains("options_write ok"));
        // Both chips are read only after both were written. If they shared one state, A would now
        // show B's 2.
        QVERIFY(ca.run("qz32f030 options_read 0\r\n").contains("FLASH_WRPR=0x00000001"));
        QVERIFY(cb.run("qz32f030 options_read 0\r\n").contains("FLASH_WRPR=0x00000002"));
        QVERIFY(QFile::exists(state.path() + ".A"));
        QVERIFY(QFile::exists(state.path() + ".B"));
        // With named probes the serial is added to the path, .A and .B here, and the bare path
        // stays unused.
        QVERIFY(!QFile::exists(state.path()));

        // Probe A's chip comes back as A left it; the first probe is taken when none is named.
        a.reset();
        // A's process is gone and its port free again, while B still runs on 4456. The value 1
        // read below can therefore only come from A's state file.
        StandIn first(own_ports("4455"), env);
        QVERIFY2(first.start(), qPrintable(first.console()));
        QVERIFY(first.console().contains("Info : CMSIS-DAP: Serial# = A\n"));
        TelnetClient c;
        QVERIFY(c.open(4455));
        c.read_prompts();
        QVERIFY(c.run("qz32f030 options_read 0\r\n").contains("FLASH_WRPR=0x00000001"));
    }

    void serials_data()
    {
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QString>("probes");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stateSuffix");
        QTest::newRow("unknown, CMSIS-DAP")
            << SimServer::cmsisDapArgs() << "A,B"
            << "Z"
            << "Error: unable to find a matching CMSIS-DAP device\n\n"
            << "";
        QTest::newRow("unknown, J-Link") << SimServer::jlinkArgs() << ""
                                         << "Z"
                                         << "Error: No J-Link device found\n\n"
                                         << "";
        // Asking for the serial is enough to get a state file named after it, even though there is
        // just one probe.
        QTest::newRow("the one probe's serial")
            << SimServer::cmsisDapArgs() << "" << default_serial << ""
            << "." + default_serial;
        QTest::newRow("none asked for, none named") << SimServer::cmsisDapArgs() << ""
                                                    << ""
                                                    << ""
                                                    << "";
    }
    void serials()
    {
        QFETCH(QStringList, scripts);
        QFETCH(QString, probes);
        QFETCH(QString, serial);
        QFETCH(QString, error);
        QFETCH(QString, stateSuffix);
        SimStateFile state;
        QMap<QString, QString> env{{"QZSIM_STATE", state.path()}};
        // An empty column leaves the variable out instead of setting it to an empty list, so the
        // single default probe is attached.
        if (!probes.isEmpty())
            env.insert("QZSIM_PROBES", probes);
        QStringList args = own_ports("4455");
        if (!serial.isEmpty())
            args << "-c"
                 << "adapter serial " + serial;
        StandIn server(args, env, scripts);
        if (!error.isEmpty()) {
            QVERIFY(!server.start());
            QCOMPARE(server.exitCode(), 1);
            QVERIFY2(server.console().endsWith(error), qPrintable(server.console()));
            return;
        }
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open(4455));
        c.read_prompts();
        // An option write comes before the look at the files, so that the chip has something to
        // keep.
        QVERIFY(c.run("qz32f030 options_write 0 FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,"
                      "FLASH_WRPR=0x00000004\r\n")
                    .contains("options_write ok"));
        QVERIFY(QFile::exists(state.path() + stateSuffix));
        QCOMPARE(QFile::exists(state.path()), stateSuffix.isEmpty());
        QCOMPARE(server.console().contains("Serial#"), !serial.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimProbes)
#include "tst_sim_probes.moc"
