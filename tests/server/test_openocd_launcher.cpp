// The launcher against stand-in server programs laid out in an application folder of the
// test's own: paths, arguments, the speed script, the console forwarding and the end codes.
#include "platform/process_kill.h"
#include "server/openocd_launch.h"
#include "session_probe_folder.h"
#include "support/small_tmpfs.h"

#include <QtTest>

#include <unistd.h>

namespace {

// Reports where and how it was started, on both of its output streams, and ends with a chunk
// that holds a zero byte.
const QByteArray reporting_server = "#!/bin/sh\n"
                                    "echo \"cwd=$(pwd -P)\"\n"
                                    "echo \"args=$*\"\n"
                                    "echo 'on stderr' >&2\n"
                                    "sleep 0.2\n"
                                    "printf 'kept\\0lost'\n";

} // namespace

class TestOpenocdLauncher : public QObject {
    Q_OBJECT

private slots:
    void console_text_is_cut_at_the_first_zero_byte()
    {
        QCOMPARE(openocd_launch::console_text(QByteArray("ab\0cd\0", 6)), QStringLiteral("ab"));
        QCOMPARE(openocd_launch::console_text(QByteArray("\0x", 2)), QString());
        QCOMPARE(openocd_launch::console_text("caf\xc3\xa9\r\n"), QStringLiteral("caf\u00e9\r\n"));
    }

    void server_is_started_as_the_settings_say_data()
    {
        QTest::addColumn<QString>("driver"); // empty: no settings file
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("script");

        QTest::newRow("no settings file") << ""
                                          << ""
                                          << "-f interface/cmsis-dap.cfg -f target/qz32f030.cfg"
                                          << QByteArray("adapter speed 100");
        QTest::newRow("J-Link at 4 MHz")
            << "jlink"
            << "4000"
            << "-f interface/jlink.cfg -f target/qz32f030.cfg" << QByteArray("adapter speed 4000");
        QTest::newRow("unknown driver and speed fall back")
            << "stlink"
            << "fast"
            << "-f interface/cmsis-dap.cfg -f target/qz32f030.cfg"
            << QByteArray("adapter speed 100");
    }

    void server_is_started_as_the_settings_say()
    {
        QFETCH(QString, driver);
        QFETCH(QString, speed);
        QFETCH(QString, arguments);
        QFETCH(QByteArray, script);

        ProbeFolder folder;
        QVERIFY(folder.ready());
        QVERIFY(folder.add_server(reporting_server));
        if (!driver.isEmpty())
            folder.write_settings(driver, speed);
        {
            QFile stale(folder.config_path());
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("adapter speed 123456789\n# left from before\n");
        }

        const auto lines = folder.run(QStringLiteral("launcher"));
        QCOMPARE(values_of(lines, "end"), QStringList{"exited 0"});
        const QString console = values_of(lines, "chunk").join(QString());
        QVERIFY2(console.contains("cwd=" + folder.path() + "/openocd/bin\n"), qPrintable(console));
        QVERIFY2(console.contains("args=" + arguments + "\n"), qPrintable(console));
        QVERIFY(console.contains("on stderr\n"));
        QVERIFY(console.endsWith("kept"));
        QVERIFY(!console.contains("lost"));

        QFile written(folder.config_path());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), script);
    }

    // The probe goes to the server as one argument after the interface script; a serial that
    // is not plain text is left out, so that no Tcl reaches the server's command line.
    void probe_serial_is_one_argument_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("scripts");
        const QStringList any{"-f", "interface/cmsis-dap.cfg", "-f", "target/qz32f030.cfg"};
        QTest::newRow("any probe") << "" << any;
        QTest::newRow("plain") << "OB-1_2.3:4" << QStringList{"-f", "interface/cmsis-dap.cfg",
                                                              "-c", "adapter serial OB-1_2.3:4",
                                                              "-f", "target/qz32f030.cfg"};
        QTest::newRow("Tcl command") << "P2;shutdown" << any;
        QTest::newRow("Tcl substitution") << "[exit]" << any;
        QTest::newRow("blank") << "P 2" << any;
    }
    void probe_serial_is_one_argument()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, scripts);
        const DebuggerSettings settings{"cmsis-dap", "100"};
        const QString chosen = scripts.contains("-c") ? serial : QString();
        const ServerLaunch window = openocd_launch::window_launch("/opt/tool", settings, serial);
        QCOMPARE(window.arguments, scripts);
        QCOMPARE(window.serial, chosen);
        // qzvade's servers take the same scripts, then their ports on further -c commands.
        const ServerLaunch own =
            openocd_launch::own_server_launch("/opt/tool/openocd", settings, 4450, serial);
        QCOMPARE(own.arguments.mid(0, scripts.size()), scripts);
        QCOMPARE(own.arguments.mid(scripts.size(), 2), (QStringList{"-c", "adapter speed 100"}));
        QCOMPARE(own.serial, chosen);
    }

    // Connecting under reset adds the reset line's configuration after every other argument, so
    // that it wins over the scripts', for the window's server and qzvade's alike.
    void connect_under_reset_comes_last_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("normal") << "normal" << QStringList{};
        QTest::newRow("under reset")
            << "under-reset"
            << QStringList{"-c", "reset_config srst_only srst_nogate connect_assert_srst"};
        QTest::newRow("unknown way") << "reset" << QStringList{};
    }
    void connect_under_reset_comes_last()
    {
        QFETCH(QString, connect);
        QFETCH(QStringList, tail);
        const DebuggerSettings settings{"jlink", "400", connect};
        const QStringList scripts{"-f", "interface/jlink.cfg", "-c", "adapter serial P2",
                                  "-f", "target/qz32f030.cfg"};
        QCOMPARE(openocd_launch::window_launch("/opt/tool", settings, "P2").arguments,
                 scripts + tail);
        const QStringList own_ports{"-c", "adapter speed 400", "-c", "telnet_port 4450",
                                    "-c", "gdb_port disabled", "-c", "tcl_port disabled"};
        QCOMPARE(
            openocd_launch::own_server_launch("/opt/tool/openocd", settings, 4450, "P2").arguments,
            scripts + own_ports + tail);
    }

    // A config.tcl that cannot be written is said first on the console, in the server's error
    // form; the server is started all the same and the old file stays as it was.
    void unwritable_speed_script_is_reported()
    {
        ProbeFolder folder;
        QVERIFY(folder.ready());
        QVERIFY(folder.add_server(reporting_server));
        QVERIFY(QDir().mkpath(folder.config_path())); // a folder in its place

        const auto lines = folder.run(QStringLiteral("launcher"));
        QCOMPARE(values_of(lines, "end"), QStringList{"exited 0"});
        const QStringList chunks = values_of(lines, "chunk");
        QVERIFY(!chunks.isEmpty());
        QCOMPARE(chunks.first(), "Error: couldn't write " + folder.path() +
                                     "/openocd/share/openocd/scripts/config.tcl, the adapter "
                                     "speed was not set\n");
        QVERIFY(chunks.join(QString()).contains("args=-f interface/cmsis-dap.cfg"));
        QVERIFY(QFileInfo(folder.config_path()).isDir());
    }

    void speed_script_on_a_full_disk_keeps_the_old_one()
    {
        SmallTmpfs disk;
        if (!disk.ready())
            QSKIP(qPrintable(disk.why_not()));
        QDir(disk.path()).mkdir("scripts");
        const QString path = disk.file_path("scripts/config.tcl");
        QVERIFY(openocd_launch::write_config_script(path, "adapter speed 100"));
        QVERIFY(disk.fill(0));
        QVERIFY(!openocd_launch::write_config_script(path, "adapter speed 4000"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("adapter speed 100"));
    }

    // With the program missing nothing is started, but the speed script is still written and
    // a server left running is still ended.
    void missing_server_is_reported_as_missing_only()
    {
        ProbeFolder folder;
        QVERIFY(folder.ready());
        QTemporaryDir elsewhere;
        const QString stale_path = elsewhere.filePath(QStringLiteral("openocd"));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), stale_path));
        QProcess stale;
        stale.start(stale_path, {QStringLiteral("30")});
        QVERIFY(stale.waitForStarted());

        const std::vector<int> servers =
            platform::process_table::matching_processes("/proc", "openocd", ::getuid(), ::getpid());
        if (servers != std::vector<int>{int(stale.processId())})
            QSKIP("another debug server of this user is running; the launcher would end it");

        const auto lines = folder.run(QStringLiteral("launcher"));
        QCOMPARE(values_of(lines, "end"), QStringList{"missing"});
        QVERIFY(values_of(lines, "chunk").isEmpty());
        QFile written(folder.config_path());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("adapter speed 100"));
        QTRY_COMPARE_WITH_TIMEOUT(stale.state(), QProcess::NotRunning, 5000);
        QCOMPARE(stale.exitStatus(), QProcess::CrashExit);
    }

    void server_that_cannot_start_is_reported_as_failed()
    {
        ProbeFolder folder;
        QVERIFY(folder.ready());
        QVERIFY(folder.add_server(reporting_server, false));
        const auto lines = folder.run(QStringLiteral("launcher"));
        QCOMPARE(values_of(lines, "end"), QStringList{"failed"});
        QVERIFY(values_of(lines, "chunk").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOpenocdLauncher)
#include "test_openocd_launcher.moc"
