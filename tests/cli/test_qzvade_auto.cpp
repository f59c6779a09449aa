// qzvade auto as a real process against the real stand-in, the test putting boards into the
// sockets and taking them out: a gang of three probes whose boards come at different times,
// Ctrl+C between boards, during one, and twice during one, boards swapped quicker than a poll,
// a serial list or temporary folder that cannot serve, and a record in trouble on a terminal.
#include "tool_folder.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace tool_folder;

namespace {

// qzvade auto running in a tool folder, its output read as it comes.
class AutoProcess {
public:
    AutoProcess(ToolFolder &tool_folder, const QStringList &arguments, const QStringList &switches)
        : folder(tool_folder)
    {
        folder.start(process, arguments, switches);
    }
    ~AutoProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Waits until stdout holds `text` (a regular expression); false on time-out or exit.
    bool wait_for(const QString &text, int timeout_ms = run_timeout_ms)
    {
        const QRegularExpression pattern(text, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeout_ms);
        while (!deadline.hasExpired()) {
            read();
            if (pattern.match(output).hasMatch())
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(20);
        }
        return false;
    }
    int finish()
    {
        // An event loop run since (a qWait) may have seen it end already.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(run_timeout_ms))
            return -1;
        read();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void interrupt() { ::kill(pid_t(process.processId()), SIGINT); }
    void read()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        errors += QString::fromUtf8(process.readAllStandardError());
    }

    ToolFolder &folder;
    QProcess process;
    QString output;
    QString errors;
};

// qzvade auto with its standard error on a terminal (a pseudo-terminal the test reads), as a
// station's screen shows it; standard output goes to a file.
class TerminalAutoProcess {
public:
    TerminalAutoProcess(ToolFolder &folder, const QStringList &arguments,
                        const QStringList &switches)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        const QByteArray slave_name = ::ptsname(master);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        process.setProcessEnvironment(folder.environment(switches));
        process.setWorkingDirectory(folder.dir.path());
        process.setStandardOutputFile(folder.dir.filePath("stdout"));
        process.setStandardErrorFile(QString::fromLocal8Bit(slave_name));
        process.start(folder.dir.filePath("qzvade"), folder.paths_in(arguments));
        process.waitForStarted();
    }
    ~TerminalAutoProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (master >= 0)
            ::close(master);
    }
    bool ready() const { return master >= 0 && process.state() == QProcess::Running; }

    // Reads the terminal until it shows `text`; false on time-out or exit.
    bool wait_for(const QString &text)
    {
        QDeadlineTimer deadline(run_timeout_ms);
        while (!deadline.hasExpired()) {
            read();
            if (screen.contains(text))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return false;
    }
    int finish()
    {
        QDeadlineTimer deadline(run_timeout_ms);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            read(); // a terminal nobody reads would hold the tool up
            process.waitForFinished(20);
        }
        read();
        return process.state() == QProcess::NotRunning &&
                       process.exitStatus() == QProcess::NormalExit
                   ? process.exitCode()
                   : -1;
    }
    void read()
    {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0)
            screen += QString::fromUtf8(buffer, int(got));
    }

    QProcess process;
    QString screen;

private:
    int master = -1;
};

// The socket file of a probe: present while a board sits in it.
void insert(ToolFolder &folder, const QString &socket, const QString &board)
{
    QSaveFile file(folder.dir.filePath(socket));
    file.open(QIODevice::WriteOnly);
    file.write(folder.dir.filePath(board + ".state").toUtf8());
    file.commit();
}
void take_out(ToolFolder &folder, const QString &socket)
{
    QFile::remove(folder.dir.filePath(socket));
}

} // namespace

class TestQzvadeAuto : public QObject {
    Q_OBJECT

private slots:
    // Three sockets, each with its own loop; boards come at different times, two each.
    void gang_of_three()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        AutoProcess tool(
            folder,
            {"--serial", "A", "--serial", "B", "--serial", "C", "auto", "@big.bin", "--count", "2"},
            {"QZSIM_PROBES=A,B,C", "QZSIM_BOARD_A=@socketA", "QZSIM_BOARD_B=@socketB",
             "QZSIM_BOARD_C=@socketC"});
        QTest::qWait(300);
        insert(folder, "socketB", "B1");
        QVERIFY2(tool.wait_for("^B  board 1  PASS"), qPrintable(tool.output + tool.errors));
        insert(folder, "socketA", "A1");
        QVERIFY(tool.wait_for("^A  board 1  PASS"));
        take_out(folder, "socketB");
        QTest::qWait(400);
        insert(folder, "socketB", "B2");
        insert(folder, "socketC", "C1");
        QVERIFY(tool.wait_for("^B  board 2  PASS"));
        QVERIFY(tool.wait_for("^C  board 1  PASS"));
        take_out(folder, "socketA");
        take_out(folder, "socketC");
        QTest::qWait(400);
        insert(folder, "socketA", "A2");
        insert(folder, "socketC", "C2");
        QCOMPARE(tool.finish(), 0);
        QVERIFY2(tool.output.contains("passed 6  failed 0  total 6"), qPrintable(tool.output));
        for (const QString serial : {"A", "B", "C"})
            QVERIFY2(tool.output.contains(serial + "  passed 2  failed 0  total 2"),
                     qPrintable(tool.output));
        QVERIFY(live_servers().empty());

        // Each board's chip holds the image.
        for (const QString board : {"A1", "A2", "B1", "B2", "C1", "C2"}) {
            insert(folder, "socketA", board);
            const ToolFolder::Outcome verify = folder.run(
                {"--serial", "A", "verify", "@big.bin"},
                {"QZSIM_PROBES=A,B,C", "QZSIM_BOARD_A=" + folder.dir.filePath("socketA")});
            QVERIFY2(verify.code == 0, qPrintable(board + "\n" + verify.output));
            take_out(folder, "socketA");
        }
    }

    // Ctrl+C between boards ends the run at once; during a board it lets that board finish
    // (never cut in the middle of programming); twice during a board it ends everything now.
    void interrupt_data()
    {
        QTest::addColumn<bool>("during");
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("totals");
        QTest::addColumn<QString>("second_board"); // the result of the board in work

        QTest::newRow("between boards") << false << 1 << 0 << "passed 1  failed 0  total 1"
                                        << "";
        QTest::newRow("during a board") << true << 1 << 0 << "passed 2  failed 0  total 2"
                                        << "board 2  PASS";
        QTest::newRow("twice during a board") << true << 2 << 130 << "passed 1  failed 0  total 1"
                                              << "interrupted";
    }
    void interrupt()
    {
        QFETCH(bool, during);
        QFETCH(int, interrupts);
        QFETCH(int, code);
        QFETCH(QString, totals);
        QFETCH(QString, second_board);
        ToolFolder folder;
        QVERIFY(folder.ready);
        AutoProcess tool(folder, {"--speed", "100", "auto", "@big.bin"},
                         {"QZSIM_BOARD=@socket", "QZSIM_LINK_DELAY=1"});
        insert(folder, "socket", "one");
        QVERIFY2(tool.wait_for("^board 1  PASS"), qPrintable(tool.output + tool.errors));
        take_out(folder, "socket");
        if (during) {
            QTest::qWait(400);
            insert(folder, "socket", "two");
            QTest::qWait(800); // programming 16 KiB at 100 kHz takes seconds
        }
        for (int i = 0; i < interrupts; ++i) {
            tool.interrupt();
            QTest::qWait(100); // signals of one kind pending together count once
        }
        const int exit_code = tool.finish();
        QVERIFY2(exit_code == code, qPrintable(QStringLiteral("exit %1\n").arg(exit_code) +
                                               tool.output + tool.errors));
        QVERIFY2(tool.output.contains(totals), qPrintable(tool.output + tool.errors));
        QVERIFY(live_servers().empty());
        if (second_board.isEmpty())
            return;
        if (code == 0) {
            QVERIFY2(tool.output.contains(second_board), qPrintable(tool.output));
            return;
        }
        // Cut off: on record as interrupted.
        const ToolFolder::Outcome record = folder.run({"record"}, {});
        QVERIFY2(record.output.contains(second_board), qPrintable(record.output));
    }

    // A board's failure is the core's one text, said once, as qzvade's own command says it:
    // a refused option write after a good verify, and a server that dies under a board.
    void failure_said_once_data()
    {
        QTest::addColumn<bool>("kill_server");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused option write") << false << "options failed: options_write error";
        QTest::newRow("server killed") << true << "connection lost: ";
    }
    void failure_said_once()
    {
        QFETCH(bool, kill_server);
        QFETCH(QString, said);
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("after.txt", "BOR_EN=1\n");
        const QStringList switches =
            kill_server ? QStringList{"QZSIM_BOARD=@socket", "QZSIM_LINK_DELAY=1"}
                        : QStringList{"QZSIM_BOARD=@socket", "QZSIM_REFUSE_OPTIONS_WRITE=1"};
        if (!kill_server) {
            // The command on its own says it so.
            insert(folder, "socket", "alone");
            const ToolFolder::Outcome alone = folder.run(
                {"options", "--set", "BOR_EN=1"},
                {"QZSIM_BOARD=" + folder.dir.filePath("socket"), "QZSIM_REFUSE_OPTIONS_WRITE=1"});
            QCOMPARE(alone.output.trimmed().split('\n').last(), "qzvade: " + said);
            take_out(folder, "socket");
        }
        AutoProcess tool(
            folder,
            kill_server
                ? QStringList{"--speed", "100", "auto", "@big.bin", "--count", "1"}
                : QStringList{"auto", "@fw.bin", "--count", "1", "--options-after", "@after.txt"},
            switches);
        insert(folder, "socket", "one");
        if (kill_server) {
            QVERIFY(QTest::qWaitFor(
                [&tool] {
                    tool.read();
                    return tool.errors.contains("PROGRAMMING");
                },
                run_timeout_ms));
            QTest::qWait(500); // well into the writing of 16 KiB at 100 kHz
            const int server = server_child_of(tool.process.processId());
            QVERIFY(server > 0);
            ::kill(server, SIGKILL);
        }
        QVERIFY2(tool.wait_for("^board 1  FAIL: "), qPrintable(tool.output + tool.errors));
        tool.finish();
        const QRegularExpression fail(QStringLiteral("^board 1  FAIL: (.*)  [0-9.]+ s$"),
                                      QRegularExpression::MultilineOption);
        const QString reason = fail.match(tool.output).captured(1);
        QVERIFY2(reason.startsWith(said), qPrintable(tool.output));
        QVERIFY2(reason.count(said) == 1, qPrintable(reason));
        if (!kill_server)
            QCOMPARE(reason, said);
        // The record says it so too.
        const ToolFolder::Outcome record = folder.run({"record", "--csv"}, {});
        QVERIFY2(record.output.contains(reason), qPrintable(record.output));
        QVERIFY(live_servers().empty());
    }

    // A board swapped while the last one's PASS is shown is programmed, however quick the
    // swap: even with no moment at all between the boards, the server examines the new one.
    void quick_swap_data()
    {
        QTest::addColumn<int>("gap_ms"); // -1: the socket file replaced in one step
        QTest::newRow("no gap") << -1;
        QTest::newRow("150 ms, within a poll") << 150;
    }
    void quick_swap()
    {
        QFETCH(int, gap_ms);
        ToolFolder folder;
        QVERIFY(folder.ready);
        AutoProcess tool(folder, {"auto", "@fw.bin", "--count", "3"}, {"QZSIM_BOARD=@socket"});
        const QStringList boards{"one", "two", "three"};
        insert(folder, "socket", boards.first());
        for (int number = 1; number <= boards.size(); ++number) {
            QVERIFY2(tool.wait_for(QStringLiteral("^board %1  PASS").arg(number)),
                     qPrintable(tool.output + tool.errors));
            if (number == boards.size())
                break;
            if (gap_ms >= 0) {
                take_out(folder, "socket");
                QTest::qWait(gap_ms);
            }
            insert(folder, "socket", boards.at(number)); // QSaveFile: a new file in one rename
        }
        QCOMPARE(tool.finish(), 0);
        QVERIFY(live_servers().empty());
        // Each board's chip holds the image: none was passed without being programmed.
        for (const QString &board : boards) {
            insert(folder, "socket", board);
            const ToolFolder::Outcome verify =
                folder.run({"verify", "--read-back", "@fw.bin"},
                           {"QZSIM_BOARD=" + folder.dir.filePath("socket")});
            QVERIFY2(verify.code == 0, qPrintable(board + "\n" + verify.output));
        }
    }

    // A list of serial numbers that runs out ends the run as program ends for it: exit 2 and
    // the same words, not as a lost connection.
    void serial_list_runs_out()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("values.txt", "0x1234\n");
        QCOMPARE(folder
                     .run({"serials", "add", "mac", "--address", "0x0800FC00", "--size", "2",
                           "--values", "@values.txt"},
                          {})
                     .code,
                 0);
        AutoProcess tool(folder, {"auto", "@fw.bin", "--serial-scheme", "mac"},
                         {"QZSIM_BOARD=@socket"});
        insert(folder, "socket", "one");
        QVERIFY2(tool.wait_for("^board 1  PASS  serial "), qPrintable(tool.output + tool.errors));
        take_out(folder, "socket");
        QTest::qWait(400);
        insert(folder, "socket", "two");
        const int code = tool.finish();
        const QString last = tool.errors.trimmed().split('\n').last();
        const ToolFolder::Outcome program =
            folder.run({"program", "@fw.bin", "--serial-scheme", "mac"},
                       {"QZSIM_BOARD=" + folder.dir.filePath("socket")});
        QCOMPARE(program.code, 2);
        QVERIFY2(code == 2, qPrintable(QStringLiteral("exit %1\n").arg(code) + tool.errors));
        QCOMPARE(last, program.output.trimmed().split('\n').last());
        QVERIFY(live_servers().empty());
    }

    // A temporary folder whose path the server's program command cannot take (an unpaired
    // brace) is refused with the reason before a serial number is taken or a server started.
    void temporary_folder_the_server_cannot_take_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("program") << QStringList{"program", "@fw.bin", "--serial-scheme", "SN"};
        QTest::newRow("auto") << QStringList{"auto", "@fw.bin", "--serial-scheme", "SN"};
    }
    void temporary_folder_the_server_cannot_take()
    {
        QFETCH(QStringList, arguments);
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(QDir(folder.dir.path()).mkdir("tmp{x"));
        QCOMPARE(folder
                     .run({"serials", "add", "SN", "--address", "0x0800FC00", "--size", "4",
                           "--start", "500"},
                          {})
                     .code,
                 0);
        insert(folder, "socket", "one");
        const QString socket = "QZSIM_BOARD=" + folder.dir.filePath("socket");
        const ToolFolder::Outcome refused =
            folder.run(arguments, {socket, "TMPDIR=" + folder.dir.filePath("tmp{x")});
        QVERIFY2(refused.code == 2, qPrintable(refused.output));
        QVERIFY2(refused.output.contains("tmp{x") && refused.output.contains("TMPDIR"),
                 qPrintable(refused.output));
        QVERIFY2(!refused.output.contains("Connection successful"), qPrintable(refused.output));
        // No number was taken: the next program gets the scheme's first.
        const ToolFolder::Outcome program =
            folder.run({"program", "@fw.bin", "--serial-scheme", "SN"}, {socket});
        QVERIFY2(program.code == 0 && program.output.contains("serial number 500 "),
                 qPrintable(program.output));
    }

    // On a terminal, a board whose entry could not go to the record, or went only to the
    // local file, is said in a red line of its own, not only in the exit code.
    void record_trouble_on_a_terminal_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("corrupt record") << "corrupt" << 5 << "this operation is not on record";
        QTest::newRow("unreachable record") << "unreachable" << 0 << "kept";
    }
    void record_trouble_on_a_terminal()
    {
        QFETCH(QString, trouble);
        QFETCH(int, code);
        QFETCH(QString, said);
        ToolFolder folder;
        QVERIFY(folder.ready);
        QStringList arguments{"auto", "@fw.bin", "--count", "2"};
        if (trouble == "corrupt") {
            QVERIFY(QDir().mkpath(folder.dir.filePath("data/qz-vade32")));
            folder.write("data/qz-vade32/record.sqlite", QByteArray(8192, '\x5a'));
        } else {
            // Nothing listens on port 1: the shared record cannot be reached.
            arguments.prepend("postgresql://qz@127.0.0.1:1/line");
            arguments.prepend("--record");
        }
        TerminalAutoProcess tool(folder, arguments, {"QZSIM_BOARD=@socket"});
        QVERIFY(tool.ready());
        insert(folder, "socket", "one");
        QVERIFY2(tool.wait_for("passed 1  failed 0  total 1"), qPrintable(tool.screen));
        take_out(folder, "socket");
        QTest::qWait(400);
        insert(folder, "socket", "two");
        QCOMPARE(tool.finish(), code);
        for (const int board : {1, 2}) {
            const QRegularExpression red(
                QStringLiteral("\x1b\\[31mqzvade: board %1: [^\x1b]*%2[^\x1b]*\x1b\\[0m")
                    .arg(board)
                    .arg(QRegularExpression::escape(said)));
            QVERIFY2(red.match(tool.screen).hasMatch(), qPrintable(tool.screen));
        }
        QVERIFY(live_servers().empty());
    }
};

QTEST_GUILESS_MAIN(TestQzvadeAuto)
#include "test_qzvade_auto.moc"
