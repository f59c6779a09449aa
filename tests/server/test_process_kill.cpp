// Ending a debug server by name: the process table walk, the name and owner tests, and real
// processes, among them one of another user that must be left alone.
#include "platform/process_kill.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using platform::process_table::Candidate;

namespace {

// Used both as the owner of a fake table entry and as the identity of a real child. Changing
// either needs root, so these uses sit behind a geteuid() == 0 check.
constexpr unsigned nobody_uid = 65534;

// A process table laid out as files: <pid>/exe (a link), <pid>/comm, <pid>/stat.
class FakeProcessTable {
public:
    // Returns false as soon as one step fails, so callers wrap it in QVERIFY. An empty exe_target
    // leaves the link out, which is how a process with an unreadable executable is laid out. The
    // link may dangle: its target need not exist on the test machine.
    bool add(int pid, const QString &exe_target, const QString &comm, char state = 'S')
    {
        // The folder has to exist before the link and the files go into it. For add(42, "",
        // "openocd", 'Z') the stat line is "42 (openocd) Z 1 1 1", six fields and so too short to
        // hold a start time.
        const QString folder = dir.filePath(QString::number(pid));
        return QDir().mkpath(folder) &&
               (exe_target.isEmpty() || QFile::link(exe_target, folder + "/exe")) &&
               write(folder + "/comm", comm + "\n") &&
               write(folder + "/stat",
                     QStringLiteral("%1 (%2) %3 1 1 1").arg(pid).arg(comm).arg(state));
    }
    // Makes a folder without exe, comm or stat, for names the walk has to pass over.
    bool add_entry(const QString &name) { return QDir().mkpath(dir.filePath(name)); }
    // Changes the owner of the pid folder itself and not of the files in it. A group of -1 tells
    // chown to keep the group as it is.
    bool give_to(int pid, unsigned uid)
    {
        return ::chown(QFile::encodeName(dir.filePath(QString::number(pid))).constData(), uid,
                       static_cast<gid_t>(-1)) == 0;
    }
    std::string root() const { return QFile::encodeName(dir.path()).toStdString(); }

private:
    // Compares the count of UTF-8 bytes and not of characters, so a short write is reported as
    // failure. The file is closed when the QFile goes out of scope.
    static bool write(const QString &path, const QString &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    // Deletes the whole table with the object, so a path from root() is good only while the
    // FakeProcessTable lives.
    QTemporaryDir dir;
};

// Builds the expected vector inside a call, because the commas of a bare braced list would be
// taken as separators between the arguments of QCOMPARE.
std::vector<int> ids(std::initializer_list<int> list)
{
    return std::vector<int>(list);
}

// A file that cannot be opened gives an empty string, which start_time_of refuses, so the caller's
// QVERIFY catches it.
QString first_line_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed()
                                          : QString();
}

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

// A copy of `sleep` under a name of the test's own, so that no other process can match it.
QString sleeper(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    // When `sleep` is not found the source path is empty and the copy fails too. Callers must
    // check for the empty result before starting anything.
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path))
        return QString();
    // QTemporaryDir opens its folder to the owner alone. A child running under another user id
    // needs read and search rights on it to execute the copy; the owner keeps write access so that
    // the folder can be removed later.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    return path;
}

} // namespace

// Each private slot is run as a test, and a slot ending in _data supplies the rows for the slot of
// the same name. Every slot builds its own table or processes, so none depends on another having
// run.
class TestProcessKill : public QObject {
    Q_OBJECT

private slots:
    void table_is_walked_in_ascending_numeric_order()
    {
        FakeProcessTable table;
        // Added out of order, with lengths that tell numeric from text order: sorted as text they
        // would come out as 100, 12, 3000, 7.
        for (int pid : {100, 12, 7, 3000})
            QVERIFY(table.add(pid, "/usr/bin/x", "x"));
        // "12a" is the telling one: a number parser that stops at the first letter would report 12
        // a second time.
        for (const char *other : {"self", "net", "12a", "thread-self"})
            QVERIFY(table.add_entry(other));
        QCOMPARE(platform::process_table::process_ids(table.root()), ids({7, 12, 100, 3000}));
    }

    void names_match_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("matches");

        QTest::newRow("executable") << "openocd"
                                    << "openocd" << true;
        QTest::newRow("case ignored") << "OpenOCD"
                                      << "OpenOCD" << true;
        // The command name is enough by itself when the executable's file name differs, here by a
        // version suffix.
        QTest::newRow("started through a link to another file") << "openocd-0.12.0"
                                                                << "openocd" << true;
        QTest::newRow("script run by a shell") << "dash"
                                               << "openocd" << true;
        QTest::newRow("executable unreadable") << ""
                                               << "openocd" << true;
        // The reverse case: the process has changed its command name, and the executable's name
        // still matches.
        QTest::newRow("renamed process of the same file") << "openocd"
                                                          << "worker" << true;
        // Together with the next row this demands equality of the whole name: neither a prefix nor
        // a suffix of a longer name counts.
        QTest::newRow("longer name") << "openocd.sh"
                                     << "openocd.sh" << false;
        QTest::newRow("name inside another") << "xopenocd"
                                             << "xopenocd" << false;
        // Two empty names are no match, so a process about which nothing can be read is not
        // selected.
        QTest::newRow("nothing readable") << ""
                                          << "" << false;
    }

    void names_match()
    {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        QFETCH(bool, matches);
        // The id, the owner and the exited flag are the same in all rows; only the two names
        // decide the result.
        const Candidate candidate{1, 0, executable.toStdString(), command.toStdString(), false};
        QCOMPARE(platform::process_table::names_match(candidate, "openocd"), matches);
    }

    void candidate_is_read_from_the_table()
    {
        FakeProcessTable table;
        // Linux appends " (deleted)" to the exe link once the running file has been removed or
        // replaced. The folder part and this suffix must both go for the name to come out as
        // "openocd".
        QVERIFY(table.add(41, "/opt/server/openocd (deleted)", "openocd"));
        // State Z marks a process that has exited but is not reaped. It has no exe link here, so
        // the missing link must leave the name empty without hiding the state.
        QVERIFY(table.add(42, "", "openocd", 'Z'));
        const Candidate replaced = platform::process_table::read_candidate(table.root(), 41);
        QCOMPARE(replaced.executable_name, std::string("openocd"));
        QCOMPARE(replaced.command_name, std::string("openocd"));
        QCOMPARE(replaced.owner_uid, unsigned(::getuid()));
        QVERIFY(!replaced.exited);
        const Candidate zombie = platform::process_table::read_candidate(table.root(), 42);
        QCOMPARE(zombie.executable_name, std::string());
        QVERIFY(zombie.exited);
    }

    void matches_skip_self_exited_and_other_users()
    {
        FakeProcessTable table;
        QVERIFY(table.add(5, "/bin/openocd", "openocd", 'Z')); // exited, not reaped yet
        QVERIFY(table.add(9, "/bin/openocd", "openocd"));      // the caller itself
        QVERIFY(table.add(20, "/bin/bash", "bash"));
        QVERIFY(table.add(300, "/bin/OPENOCD", "OPENOCD"));
        QVERIFY(table.add(1000, "/a/b/openocd", "openocd"));
        const unsigned me = ::getuid();
        using platform::process_table::matching_processes;
        // Of the five entries, 5 falls out for its state, 9 as the caller and 20 for its name. 300
        // stays because case is ignored.
        QCOMPARE(matching_processes(table.root(), "openocd", me, 9), ids({300, 1000}));
        // Everything in the table is ours, so a caller of another user finds nothing.
        QCOMPARE(matching_processes(table.root(), "openocd", me + 1, 9), ids({}));
        // Giving a folder to another user needs root, so an ordinary run ends with the checks
        // above.
        if (::geteuid() == 0) {
            QVERIFY(table.give_to(300, nobody_uid));
            // Even a caller running as root gets only its own processes: 300 now has another owner
            // and leaves the list, then appears for that owner in the next check.
            QCOMPARE(matching_processes(table.root(), "openocd", me, 9), ids({1000}));
            QCOMPARE(matching_processes(table.root(), "openocd", nobody_uid, 9), ids({300}));
        }
    }

    // Two of our own processes share the name: each call ends the one with the lower id only.
    // A process of another user with that name, started first, is never touched.
    void kills_the_first_own_match_only()
    {
        QTemporaryDir dir;
        // The test's own pid in the name keeps two runs at the same time from ending each other's
        // processes.
        const QString name = QStringLiteral("qz-kill-%1").arg(::getpid());
        const QString path = sleeper(dir, name);
        QVERIFY(!path.isEmpty());

        // Stays -1 in a run without root, which leaves out the steps for the other user's process.
        pid_t foreign = -1;
        if (::geteuid() == 0) {
            foreign = ::fork();
            if (foreign == 0) {
                // The group goes first, since after setuid the child no longer has the right to
                // change it. If dropping the rights or the exec fails, _exit leaves at once
                // without running the destructors copied from the parent, which would delete the
                // shared folder.
                if (::setgid(nobody_uid) == 0 && ::setuid(nobody_uid) == 0)
                    ::execl(QFile::encodeName(path).constData(), "sleeper", "30", nullptr);
                ::_exit(127);
            }
            QVERIFY(foreign > 0);
            // fork returns before the child has executed the copy, and until then its exe link
            // names the test program. Polling waits for the name to change, so the kills below run
            // with a real match present.
            QTRY_VERIFY(platform::process_table::read_candidate("/proc", foreign).executable_name ==
                        name.toStdString());
            QCOMPARE(platform::process_table::read_candidate("/proc", foreign).owner_uid,
                     nobody_uid);
        }

        QProcess first, second;
        first.start(path, {QStringLiteral("30")});
        second.start(path, {QStringLiteral("30")});
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        // Process ids can wrap around, so the process started first need not have the lower id.
        QProcess *lower = first.processId() < second.processId() ? &first : &second;
        QProcess *higher = lower == &first ? &second : &first;

        // Passing the name in upper case checks on a real process that case is ignored.
        platform::kill_process_by_name(name.toUpper().toStdString());
        QVERIFY(lower->waitForFinished(5000));
        // QProcess reports CrashExit for a process ended by a signal, while a sleep that had run
        // out by itself would give NormalExit.
        QCOMPARE(lower->exitStatus(), QProcess::CrashExit);
        // Here waitForFinished has to time out: the second process must still be running 300 ms
        // after the first was ended.
        QVERIFY(!higher->waitForFinished(300));

        // With the lower id gone, the remaining process of ours is now the first match.
        platform::kill_process_by_name(name.toStdString());
        QVERIFY(higher->waitForFinished(5000));

        // Neither of our two processes is left, so this call has nothing of its own to end and
        // must simply return.
        platform::kill_process_by_name(name.toStdString());
        if (foreign > 0) {
            QTest::qWait(300);
            const bool survived = alive(foreign);
            ::kill(foreign, SIGKILL);
            ::waitpid(foreign, nullptr, 0);
            QVERIFY2(survived, "another user's process was terminated");
        }
    }

    void start_time_is_the_22nd_field_whatever_the_name_holds()
    {
        unsigned long long ticks = 0;
        // The name here is "a) (b c", so fields can be counted only after the last closing
        // parenthesis. S is then field 3, the numbers 1 to 18 are fields 4 to 21, and 4242 is
        // field 22.
        QVERIFY(platform::process_table::start_time_of(
            "12 (a) (b c) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 99 100", ticks));
        QCOMPARE(ticks, 4242ull);
        // This line stops at field 6, so the parser must report failure instead of reading past
        // the end.
        QVERIFY(!platform::process_table::start_time_of("12 (x) S 1 1 1", ticks));
        QVERIFY(!platform::process_table::start_time_of("", ticks));
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the mark begins with our pid and a colon.
        QVERIFY(platform::owner_mark().rfind(std::to_string(::getpid()) + ":", 0) == 0);
    }

    // A server carries the mark of the instance that started it. Another instance leaves it
    // alone while that instance runs; a server of its own, or one whose instance is gone
    // (ended, or its id now taken by a later process), is ended as any other.
    void servers_of_live_instances_are_left_alone_data()
    {
        // Holds a keyword and not the mark itself, because a real mark contains a pid and a start
        // time known only once the test runs.
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("killed");
        QTest::newRow("another live instance") << "live" << false;
        QTest::newRow("this instance") << "self" << true;
        QTest::newRow("instance ended") << "ended" << true;
        QTest::newRow("id taken by a later process") << "later" << true;
        QTest::newRow("no mark") << "none" << true;
        QTest::newRow("mark not understood") << "garbage" << true;
        QTest::newRow("start time past any number") << "overflow" << true;
    }

    void servers_of_live_instances_are_left_alone()
    {
        QFETCH(QString, mark);
        QFETCH(bool, killed);
        QTemporaryDir dir;
        const QString name = QStringLiteral("qz-owned-%1").arg(::getpid());
        const QString path = sleeper(dir, name);
        QVERIFY(!path.isEmpty());

        // A plain sleep plays the other instance; what counts is that its pid and start time can
        // be looked up in /proc.
        QProcess instance;
        instance.start(QStandardPaths::findExecutable(QStringLiteral("sleep")), {"30"});
        QVERIFY(instance.waitForStarted());
        const int instance_id = int(instance.processId());
        unsigned long long started = 0;
        // Read while the process is certain to be running; for the "ended" row its stat file is
        // gone a few lines later.
        QVERIFY(platform::process_table::start_time_of(
            first_line_of(QStringLiteral("/proc/%1/stat").arg(instance_id)).toStdString(),
            started));
        // This is the two-part form without a namespace, so these rows also cover marks that leave
        // the namespace out.
        const QString instance_mark = QStringLiteral("%1:%2").arg(instance_id).arg(started);
        QString value;
        // "later" keeps the live pid but adds 1 to the start time, so the process now holding the
        // id is not the one in the mark. "overflow" uses thirty nines, far beyond the twenty
        // digits of the largest 64-bit number. "none" leaves the value empty.
        if (mark == "live" || mark == "ended")
            value = instance_mark;
        else if (mark == "self")
            value = QString::fromStdString(platform::owner_mark());
        else if (mark == "later")
            value = QStringLiteral("%1:%2").arg(instance_id).arg(started + 1);
        else if (mark == "garbage")
            value = QStringLiteral("%1x:y").arg(instance_id);
        else if (mark == "overflow")
            value = QStringLiteral("%1:%2").arg(instance_id).arg(QString(30, '9'));
        // Waiting also reaps the process, so its pid leaves /proc instead of staying there as a
        // zombie.
        if (mark == "ended") {
            instance.kill();
            QVERIFY(instance.waitForFinished());
        }

        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without a mark the variable is not set at all, which the poll below must read as an
        // empty mark.
        if (mark != "none")
            environment.insert(platform::owner_mark_variable, value);
        server.setProcessEnvironment(environment);
        server.start(path, {QStringLiteral("30")});
        QVERIFY(server.waitForStarted());
        // Makes sure the mark can be read from the running server before the kill depends on it.
        QTRY_COMPARE(QString::fromStdString(
                         platform::process_table::read_candidate("/proc", int(server.processId()))
                             .owner_mark),
                     value);

        platform::kill_process_by_name(name.toStdString());
        if (killed) {
            QVERIFY(server.waitForFinished(5000));
        } else {
            // The server has to outlast the wait, and is then ended by hand so that it does not
            // outlive the test.
            QVERIFY(!server.waitForFinished(300));
            server.kill();
            server.waitForFinished();
        }
        instance.kill();
        instance.waitForFinished();
    }

    // The mark's id counts only in the pid namespace it was made in: an instance in a sandbox
    // marks its server "1:<start>:<its namespace>", and outside, pid 1 is someone else.
    void owner_proven_gone_only_in_the_callers_namespace_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("server_namespace");
        QTest::addColumn<QString>("self_namespace");
        // Chooses the id passed as the caller: this process's own pid when true, -1 when false.
        QTest::addColumn<bool>("self_is_owner");
        QTest::addColumn<bool>("gone");
        const QString dead = QStringLiteral("2147483646:5"); // no pid reaches this number
        QTest::newRow("owner gone, same namespace") << dead + ":100"
                                                    << "100"
                                                    << "100" << false << true;
        QTest::newRow("owner gone, another namespace") << dead + ":200"
                                                       << "200"
                                                       << "100" << false << false;
        // The id and start time are the caller's own, yet the mark comes from namespace 200, so
        // they name a different process and prove nothing.
        QTest::newRow("owner's id is the caller's, another namespace") << "self:200"
                                                                       << "200"
                                                                       << "100" << true << false;
        // The owner is running, but it is the caller itself, and its own servers count as free to
        // end.
        QTest::newRow("owner is the caller") << "self:100"
                                             << "100"
                                             << "100" << true << true;
        QTest::newRow("owner alive, same namespace") << "self:100"
                                                     << "100"
                                                     << "100" << false << false;
        // A mark of two parts names no namespace, so the server's own namespace is compared with
        // the caller's instead.
        QTest::newRow("earlier mark, server in the caller's namespace") << dead << "100"
                                                                        << "100" << false << true;
        QTest::newRow("earlier mark, server in another namespace") << dead << "200"
                                                                   << "100" << false << false;
        // When a namespace cannot be determined on either side the answer is false: doubt spares
        // the server.
        QTest::newRow("earlier mark, server's namespace unreadable") << dead << ""
                                                                     << "100" << false << false;
        QTest::newRow("caller's namespace unknown") << dead + ":100"
                                                    << "100"
                                                    << "" << false << false;
        QTest::newRow("namespace not a number") << dead + ":x1"
                                                << "100"
                                                << "100" << false << false;
    }

    void owner_proven_gone_only_in_the_callers_namespace()
    {
        QFETCH(QString, mark);
        QFETCH(QString, server_namespace);
        QFETCH(QString, self_namespace);
        QFETCH(bool, self_is_owner);
        QFETCH(bool, gone);
        // "self" stands for this process's id and start time, which /proc confirms alive.
        const std::string own = platform::owner_mark();
        // Keeps the first two parts and drops the real namespace, so that a row can add its own.
        // With "500:9000:77" as our mark, "self:200" becomes "500:9000:200".
        const QString own_id_and_start =
            QString::fromStdString(own).section(QLatin1Char(':'), 0, 1);
        mark.replace(QStringLiteral("self"), own_id_and_start);
        Candidate server{4242, 0, "openocd", "openocd", false};
        server.owner_mark = mark.toStdString();
        server.pid_namespace = server_namespace.toStdString();
        // No process has the id -1, so the owner is then judged by what /proc says about it.
        const int caller = self_is_owner ? int(::getpid()) : -1;
        QCOMPARE(platform::process_table::owner_proven_gone("/proc", server, caller,
                                                            self_namespace.toStdString()),
                 gone);
    }

    void namespace_numbers_and_the_own_mark()
    {
        using platform::process_table::namespace_number;
        QCOMPARE(namespace_number("pid:[4026531836]"), std::string("4026531836"));
        // One text for each way to be malformed: empty, no digits, another kind of namespace, a
        // letter among the digits, and no closing bracket.
        for (const char *text : {"", "pid:[]", "net:[4026531836]", "pid:[12a]", "pid:[12"})
            QCOMPARE(namespace_number(text), std::string());
        const std::string own = platform::own_pid_namespace();
        QVERIFY(!own.empty());
        const std::string mark = platform::owner_mark();
        // The namespace is the last part of the mark, so everything after the final colon must
        // equal it.
        QCOMPARE(mark.substr(mark.rfind(':') + 1), own);
    }

    void never_kills_the_caller()
    {
        // The test looks for its own program name, so this process does match by name and must be
        // left out as the caller.
        const QString own_name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        platform::kill_process_by_name(own_name.toStdString());
        QVERIFY(alive(::getpid())); // reached only if the call spared us
    }
};

// Creates a QCoreApplication, which applicationFilePath needs, without requiring a display.
QTEST_GUILESS_MAIN(TestProcessKill)
#include "test_process_kill.moc"
