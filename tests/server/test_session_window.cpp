// The session end to end: the real main window, its launcher and channel, against the
// debug-server stand-in over the real port.
#include "app/loading_widget.h"
#include "session_probe_folder.h"
#include "support/started_servers.h"
#include "support/window_driver.h"

#include <QAction>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Upper bound for the waits on a real server process. QTest::qWaitFor and waitForFinished return
// as soon as their condition holds, so a large value costs time only when a test is failing.
constexpr int server_timeout_ms = 30000;

// Debug servers this test started that still run, lowest id first.
std::vector<int> running_servers()
{
    return started_servers::live();
}

// Connect, Disconnect, Option Bytes, Settings, Read, Write.
QString action_states(const WindowDriver &s)
{
    // Six characters, one per control in the order given above, so a single QCOMPARE checks all of
    // them and a failure prints both patterns. For example, "011011" reads: Connect off,
    // Disconnect on, Option Bytes on, Settings off, Read and Write on.
    QString states;
    for (const char *name :
         {"actionConnect", "actionDisconnect", "actionOption_Bytes", "actionSettings"})
        states += s.action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    // The buttons come last, so the first four characters are the actions alone. The four-digit
    // patterns expected from the probe program further down, such as "1001" for idle, agree with
    // those four.
    for (const char *name : {"pushButtonRead", "pushButtonWrite"})
        states += s.button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Read and Write stay enabled without a session, while Option Bytes needs one.
const QString idle_states = QStringLiteral("100111");
// This holds only while no operation is running: during a read the Read button is off as well.
const QString connected_states = QStringLiteral("011011");
// Logged when a session ends without the user asking for it. Several tests check that it is
// absent, so a change of wording here must follow the window's text, or those checks would pass
// for nothing.
const QString interrupted = QStringLiteral("device connection interrupted");

} // namespace

// Most tests build their own WindowDriver, set the environment and settings first, trigger actions
// as a user would, and then read the log, the control states and the list of live servers. Tests
// that need another server program, or that end the process, run a separate probe program and
// judge the lines it prints. The command port is fixed at 4444, so a server left over from one
// test would disturb the next.
class TestSessionWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The path is taken from the folder of the test program itself, which is where the window
        // under test finds its server too. isExecutable() is also false when the file does not
        // exist.
        QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath() + "/openocd/bin/openocd")
                     .isExecutable(),
                 "the debug-server stand-in is not built");
    }

    // Runs after each test function and each data row, when the locals of the test are already
    // destroyed. Tests may therefore return with an open session: destroying the WindowDriver has
    // to end its server, and this check fails if it does not.
    void cleanup() { QVERIFY(running_servers().empty()); }

    // The rows differ in whether settings are written before connecting. The second row also names
    // a text that must be absent, which proves that the chosen driver really reached the server.
    void connect_logs_the_console_and_switches_the_actions_data()
    {
        QTest::addColumn<QString>("driver"); // empty: no settings file
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QString>("unexpected");

        // With an empty driver nothing is written, so the 100 kHz expected here is the
        // application's own default.
        QTest::newRow("CMSIS-DAP at the default clock")
            << ""
            << QStringList{"[INFO]CMSIS-DAP Found", "[INFO]clock speed 100 kHz",
                           "[INFO]SWD DPIDR 0x"}
            << "";
        QTest::newRow("J-Link at 4 MHz")
            << "jlink" << QStringList{"[INFO]clock speed 4000 kHz", "[INFO]SWD DPIDR 0x"}
            << "CMSIS-DAP Found";
    }

    void connect_logs_the_console_and_switches_the_actions()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, console);
        QFETCH(QString, unexpected);
        WindowDriver s;
        // Settings have to be in place before connect(), because the server is started from there.
        if (!driver.isEmpty())
            s.set_debugger_settings(driver, "4000");
        QCOMPARE(action_states(s), idle_states);
        QVERIFY(s.connect());
        for (const QString &line : console)
            QVERIFY2(s.log().contains(line), qPrintable(s.log()));
        if (!unexpected.isEmpty())
            QVERIFY(!s.log().contains(unexpected));
        // The server's own "Info : " prefix must have been rewritten to "[INFO]" in every line.
        QVERIFY(!s.log().contains("Info : "));
        QCOMPARE(s.count_in_log("Connection successful"), 1);
        // indexOf() gives -1 for a missing text, which would satisfy this comparison. It is
        // meaningful because the checks above have already found both texts.
        QVERIFY(s.log().indexOf("SWD DPIDR") < s.log().indexOf("Connection successful"));
        QVERIFY(s.log_html().contains("#008000")); // green entries
        QCOMPARE(action_states(s), connected_states);
        // QCOMPARE wants both sides to have the same type, hence size_t(1) rather than a plain 1.
        QCOMPARE(running_servers().size(), size_t(1));
    }

    // Connect is triggered twice with no wait in between, so the second request meets a session
    // that is still starting, and then once more after the connection stands.
    void connect_twice_starts_one_server()
    {
        WindowDriver s;
        s.trigger("actionConnect");
        s.trigger("actionConnect");
        QVERIFY(QTest::qWaitFor([&] { return s.session()->is_connected(); }, server_timeout_ms));
        s.trigger("actionConnect"); // disabled once connected
        // A second server or a repeated log line would need a moment to show up. Without this
        // pause the counts below could be taken too early and pass.
        QTest::qWait(500);
        QCOMPARE(running_servers().size(), size_t(1));
        QCOMPARE(s.count_in_log("Connection successful"), 1);
        QCOMPARE(s.count_in_log("SWD DPIDR"), 1);
    }

    // The actions run in order, and the state is the last word of the table row that the final
    // action produces.
    void run_control_logs_the_target_row_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("state");

        QTest::newRow("Halt") << QStringList{"actionHalt"} << "halted";
        QTest::newRow("Reset") << QStringList{"actionReset"} << "halted";
        QTest::newRow("Halt then Resume") << QStringList{"actionHalt", "actionResume"} << "running";
    }

    void run_control_logs_the_target_row()
    {
        QFETCH(QStringList, actions);
        QFETCH(QString, state);
        WindowDriver s;
        QVERIFY(s.connect());
        for (const QString &action : actions) {
            // The count is taken before the trigger so that the wait needs a new row. In "Halt
            // then Resume" the halt leaves one row, and the resume is done only when there are
            // two; waiting for any row would be satisfied at once by the old one.
            const int rows = s.count_in_log("qz32f030.cpu cortex_m");
            // The temporary from toLatin1() lives until the end of the full expression, so the
            // pointer stays valid for the duration of the call.
            s.trigger(action.toLatin1().constData());
            QVERIFY2(QTest::qWaitFor([&] { return s.count_in_log("qz32f030.cpu cortex_m") > rows; },
                                     server_timeout_ms),
                     qPrintable(s.log()));
        }
        QTest::qWait(200); // anything that would follow the table
        const QStringList entries = s.log_entries();
        QVERIFY2(entries.last().startsWith("0* qz32f030.cpu"), qPrintable(entries.last()));
        // Matching the end also shows that the row carries no trailing blanks.
        QVERIFY(entries.last().endsWith(state));
        // Neither the table's heading and rule nor the echoed commands may reach the log. The
        // commands are compared as whole entries, since a contains() test for "halt" would also
        // reject the wanted row ending in "halted".
        for (const QString &entry : entries) {
            QVERIFY2(!entry.contains("TargetName") && !entry.contains("----"), qPrintable(entry));
            QVERIFY2(entry != "halt" && entry != "resume" && entry != "targets" &&
                         entry != "reset init",
                     qPrintable(entry));
        }
        QVERIFY(s.box_texts().isEmpty());
        QVERIFY(s.session()->is_connected());
    }

    // Each action must be refused with its own message box, and nothing may be logged, since no
    // command was sent.
    void run_control_needs_a_connection()
    {
        WindowDriver s;
        for (const char *action : {"actionHalt", "actionResume", "actionReset"})
            s.trigger(action);
        const QString refusal = "<p style='line-height:30px'>Please connect to device</p>";
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(s.box_texts(), (QStringList{refusal, refusal, refusal}));
        QVERIFY(s.log().isEmpty());
    }

    // The user's own Disconnect is no failure: it is logged plain, not as an interruption.
    void disconnect_is_logged_plain_and_returns_to_idle()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        s.trigger("actionDisconnect");
        QVERIFY(s.wait_for_idle());
        QTest::qWait(300); // a second end notice would arrive here
        QCOMPARE(s.log_entries().last(), QStringLiteral("Disconnected"));
        QCOMPARE(s.count_in_log("Disconnected"), 1);
        QCOMPARE(s.count_in_log(interrupted), 0);
        // The server was stopped on purpose, so its exit code is not worth an entry.
        QVERIFY(!s.log().contains("exit code"));
        QVERIFY(!s.log_html().contains("#ff0000"));
        QCOMPARE(action_states(s), idle_states);
        QVERIFY(running_servers().empty());

        // The next session starts afresh.
        QVERIFY(s.connect());
        // The log is kept across sessions, so the entry from the first connection is counted too.
        QCOMPARE(s.count_in_log("Connection successful"), 2);
    }

    void closing_the_window_ends_the_server()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        // The id is noted before closing, to have something to look for once the session is over.
        const qint64 server = s.session()->server_pid();
        // A zero or negative id would name no process, and the check after closing would then pass
        // without proving anything.
        QVERIFY(server > 0);
        s.window().close();
        // Closing waits for the server: it is gone, not merely told to go.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(server)));
        QVERIFY(running_servers().empty());
    }

    // Whatever ends the session, no progress pop-up is left waiting for it.
    void session_end_closes_the_progress_window_data()
    {
        QTest::addColumn<QByteArray>("probe_lost_after"); // empty: the probe stays
        QTest::addColumn<QString>("end");                 // "disconnect", "kill" or "" (by itself)
        QTest::addColumn<QString>("last_entry");

        // The value "0" is not empty, so the variable is set for this row. In the other two rows
        // it is left unset and the test itself ends the session.
        QTest::newRow("probe lost during a read") << QByteArray("0") << "" << interrupted;
        QTest::newRow("server killed during a read") << QByteArray() << "kill" << interrupted;
        QTest::newRow("Disconnect during a read") << QByteArray() << "disconnect"
                                                  << "Disconnected";
    }

    // A slow read is started, the session is ended in one of three ways, and the window must be
    // back to idle with the pop-up gone. All environment settings come before connect(), as the
    // server process inherits them at its start.
    void session_end_closes_the_progress_window()
    {
        QFETCH(QByteArray, probe_lost_after);
        QFETCH(QString, end);
        QFETCH(QString, last_entry);
        WindowDriver s;
        s.set_debugger_settings("cmsis-dap", "5"); // a 1 KiB read then takes seconds
        s.set_environment("QZSIM_LINK_DELAY", "1");
        if (!probe_lost_after.isEmpty())
            s.set_environment("QZSIM_PROBE_LOST_AFTER", probe_lost_after);
        QVERIFY(s.connect());
        QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        // Checked right after the click with no wait: the pop-up has to be up, and the button off,
        // as soon as the read begins.
        QVERIFY(s.progress_window());
        QVERIFY(!s.button("pushButtonRead")->isEnabled());
        // SIGKILL cannot be caught, so the server gets no chance to say goodbye. When neither
        // branch applies, the lost probe has to end the session unaided.
        if (end == QLatin1String("kill"))
            ::kill(pid_t(s.session()->server_pid()), SIGKILL);
        else if (end == QLatin1String("disconnect"))
            s.trigger("actionDisconnect");
        QVERIFY(s.wait_for_idle());
        QCOMPARE(s.progress_window(), nullptr);
        QCOMPARE(action_states(s), idle_states);
        QCOMPARE(s.log_entries().last(), last_entry);
        // The text of a completed read must be absent. This confirms that the session ended during
        // the read rather than after it.
        QVERIFY(!s.log().contains("bytes read"));
    }

    // File > Exit ends the process and its server even with a progress pop-up on screen.
    void exit_ends_the_process_and_its_server()
    {
        // Exit ends the whole process, so it is exercised in a separate program and judged from
        // its output.
        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/session_probe"),
                    {QStringLiteral("exit")});
        QVERIFY(probe.waitForFinished(server_timeout_ms));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(output.contains("exited 0"), qPrintable(output));
        // Takes the first line and drops everything up to its first blank, so a line made of a
        // word and "1234" gives "1234". Text that is no number converts to 0 and fails the next
        // check.
        const QString server = output.section(QLatin1Char('\n'), 0, 0).section(' ', 1);
        QVERIFY2(server.toLongLong() > 0, qPrintable(output));
        // A server still alive, or left unreaped by the tool, would show here.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + server));
    }

    void faults_end_idle_with_their_message_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("message");

        QTest::newRow("no probe") << QByteArray("QZSIM_NO_PROBE")
                                  << "[ERROR]CMSIS-DAP device not found";
        QTest::newRow("silent target")
            << QByteArray("QZSIM_SILENT_TARGET") << "[ERROR]error connecting DP";
    }

    // Uses the bare action and waits for idle, because connect() is checked for success elsewhere
    // and no connection is expected here. A failure before the channel opens is reported by its
    // own message, not as an interruption.
    void faults_end_idle_with_their_message()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, message);
        WindowDriver s;
        s.set_environment(fault.constData(), "1");
        s.trigger("actionConnect");
        QVERIFY(s.wait_for_idle());
        QVERIFY2(s.log().contains(message), qPrintable(s.log()));
        QVERIFY(s.log_html().contains("#ff0000"));
        QVERIFY(!s.log().contains("Connection successful"));
        QVERIFY(!s.log().contains(interrupted));
        QCOMPARE(action_states(s), idle_states);
    }

    void server_killed_while_connected_interrupts()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        const std::vector<int> servers = running_servers();
        // This has to come before front(), which is undefined on an empty vector. A failing
        // QCOMPARE returns from the test.
        QCOMPARE(servers.size(), size_t(1));
        ::kill(servers.front(), SIGKILL);
        QVERIFY(s.wait_for_idle());
        // The process and its channel both end here, yet the user must see one entry.
        QCOMPARE(s.count_in_log(interrupted), 1);
        QCOMPARE(action_states(s), idle_states);
        QVERIFY(!s.log().contains("connect failed"));
    }

    // The adapter's failure text over the channel ends the session as Disconnect does.
    void probe_lost_mid_session_disconnects()
    {
        WindowDriver s;
        s.set_environment("QZSIM_PROBE_LOST_AFTER", "1");
        QVERIFY(s.connect());
        // Resume follows without waiting for the reply to Halt, so the loss may be met with a
        // command still outstanding. It must still be logged once.
        s.trigger("actionHalt");
        s.trigger("actionResume");
        QVERIFY(s.wait_for_idle());
        QCOMPARE(s.count_in_log(interrupted), 1);
        QVERIFY(!s.log().contains("CMD_CONNECT failed"));
        QCOMPARE(action_states(s), idle_states);
        QVERIFY(running_servers().empty());
    }

    void missing_server_program_is_reported()
    {
        // The server is looked up next to the running program, so replacing or removing it takes a
        // program started from a folder of its own.
        ProbeFolder folder; // an application folder without openocd/bin/openocd
        QVERIFY(folder.ready());
        // run() returns the lines printed by the probe program, and values_of() picks those with a
        // given tag.
        const auto lines = folder.run(QStringLiteral("window"));
        const QStringList final = values_of(lines, "final");
        QCOMPARE(final.size(), 1);
        QVERIFY2(final.first().startsWith("idle 1001 "), qPrintable(final.first()));
        const QStringList log = values_of(lines, "log");
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().count('\n'), 0); // one entry
        // Only the end of the entry is compared. It must name the full path inside this folder, so
        // the user can tell which file is absent.
        QVERIFY2(
            log.first().endsWith(" file is incomplete: " + folder.path() + "/openocd/bin/openocd"),
            qPrintable(log.first()));
    }

    // While the server has not reported the target, the window shows "Connecting..." and
    // Disconnect gives up on it at once.
    void disconnect_gives_up_while_connecting()
    {
        ProbeFolder folder;
        QVERIFY(folder.ready());
        // exec lets sleep take over the shell's process id. Without it, sleep would be a child
        // that could outlive the stopped shell. The script never reports the debug port, which
        // keeps the window connecting.
        QVERIFY(folder.add_server("#!/bin/sh\necho 'Info : starting'\nexec sleep 60\n"));
        const auto lines = folder.run(QStringLiteral("connecting"));
        QCOMPARE(values_of(lines, "connecting"), QStringList{"starting 0100 Connecting..."});
        QCOMPARE(values_of(lines, "final"), QStringList{"idle 1001 Not connected"});
        const int ended_ms = values_of(lines, "ended_ms").value(0).toInt();
        // The script would run for 60 seconds, so an end within 3 seconds shows that the server
        // was stopped, not waited for.
        QVERIFY2(ended_ms >= 0 && ended_ms < 3000, qPrintable(QString::number(ended_ms)));
    }

    // The progress window takes the keyboard; Shift+F5 still disconnects.
    void shift_f5_disconnects_under_a_progress_window()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        s.window().show();
        // The pop-up is raised directly, with no read behind it, so that only the shortcut can end
        // the session.
        s.progress_popup().show(QStringLiteral("Loading..."));
        QWidget *popup = s.window().findChild<LoadingWidget *>();
        QVERIFY(popup);
        // The key goes to the pop-up and not to the main window, as it would with the pop-up
        // holding the focus.
        QTest::keyClick(popup, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(s.wait_for_idle());
        QVERIFY(s.log().contains("Disconnected"));
        QCOMPARE(s.window().findChild<LoadingWidget *>(), nullptr);
    }

    // A server killed by a signal before the channel opens: the log says so, in red.
    void server_crash_before_the_channel_is_reported()
    {
        ProbeFolder folder;
        QVERIFY(folder.ready());
        // $$ is the shell's own process id, so the script kills itself with SIGSEGV, which is
        // signal 11.
        QVERIFY(folder.add_server("#!/bin/sh\necho 'Info : starting'\nkill -SEGV $$\n"));
        const auto lines = folder.run(QStringLiteral("window"));
        const QStringList final = values_of(lines, "final");
        QCOMPARE(final.size(), 1);
        QVERIFY2(final.first().startsWith("idle 1001 "), qPrintable(final.first()));
        const QString log = values_of(lines, "log").value(0);
        QVERIFY2(log.endsWith(" debug server crashed (signal 11)"), qPrintable(log));
        QVERIFY(!log.contains("Connection successful"));
        const QString html = values_of(lines, "html").value(0);
        // Matching the colour together with the text that follows ties the red to this very entry.
        QVERIFY2(html.contains("#ff0000;\">debug server crashed"), qPrintable(html));
    }

    // Something else holds the command port: the stand-in cannot listen and ends, as the real
    // server does, before it reports the debug port; the session ends without a channel, and
    // the log says why in the server's words and with its exit code.
    void port_taken_before_the_server_starts()
    {
        // Declared before the driver, hence destroyed after it: the port stays taken for the whole
        // life of the session.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 4444));
        WindowDriver s;
        s.trigger("actionConnect");
        QVERIFY(s.wait_for_idle());
        const QString why =
            QStringLiteral("couldn't bind telnet to socket on port 4444: Address already in use");
        QVERIFY2(s.shown_red(why), qPrintable(s.log_html()));
        QCOMPARE(s.count_in_log(why), 1);
        QVERIFY2(s.shown_red("debug server ended with exit code 1"), qPrintable(s.log()));
        // The reason must come before the exit code, so that the log reads from cause to effect.
        QVERIFY(s.log().indexOf(why) < s.log().indexOf("exit code"));
        QVERIFY(!s.log().contains("SWD DPIDR"));
        QVERIFY(!s.log().contains("Connection successful"));
        QVERIFY(!s.log().contains(interrupted));
        QCOMPARE(action_states(s), idle_states);
    }

    // A server that reports the debug port while what answers on the command port drops the
    // connection without a greeting: "connect failed", and the window stays Connecting, with
    // Connect and Settings off and Disconnect on, until that server ends by itself.
    void command_port_that_never_greets()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 4444));
        QObject::connect(&squatter, &QTcpServer::newConnection, &squatter, [&squatter] {
            // One newConnection signal can stand for several waiting peers, so they are taken
            // until nextPendingConnection() returns null.
            while (QTcpSocket *peer = squatter.nextPendingConnection()) {
                peer->close();
                peer->deleteLater();
            }
        });
        ProbeFolder folder;
        QVERIFY(folder.ready());
        // The two lines make the server look as if it had reached its target, which leads the
        // window to open the channel. The two seconds of sleep leave time to see the failed state
        // before the server ends.
        QVERIFY(folder.add_server("#!/bin/sh\n"
                                  "echo 'Info : clock speed 100 kHz'\n"
                                  "echo 'Info : SWD DPIDR 0x0bc11477'\n"
                                  "sleep 2\n"));
        const auto lines = folder.run(QStringLiteral("window"));
        const QStringList states = values_of(lines, "state");
        QVERIFY(!states.isEmpty());
        QVERIFY2(states.last().startsWith("starting 0100 ") &&
                     states.last().endsWith(" connect failed"),
                 qPrintable(states.join('|')));
        // The switches return to idle when the server ends, but the text shown last is still the
        // failure.
        const QStringList final = values_of(lines, "final");
        QCOMPARE(final.size(), 1);
        QVERIFY2(final.first().startsWith("idle 1001 ") &&
                     final.first().endsWith(" connect failed"),
                 qPrintable(final.first()));
        QCOMPARE(values_of(lines, "log").value(0).count("connect failed"), 1);
    }
};

// Widgets are involved, so this main function creates a full QApplication. The .moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSessionWindow)
#include "test_session_window.moc"
