// The session's logic with its command channel in-process: the server's bytes come from a
// fake link, cut into reads as a test likes, and the server itself is a shell that prints
// the console line that opens the channel and then waits.
#include "core/memory_operations.h"
#include "core/run_control_operation.h"
#include "core/session.h"
#include "support/fake_command_link.h"

#include <QPointer>
#include <QtTest>

#include <optional>

using Outcome = OperationResult::Outcome;

namespace {

// An upper bound for waits that end as soon as their condition holds, so a generous value costs
// time only when a test fails.
constexpr int timeout_ms = 10000;

// Builds a table with one target whose last column is `state`. The literal is wrapped in a
// QByteArray because two bare char pointers could not be joined with +.
QByteArray target_table(const char *state)
{
    return QByteArray("    TargetName         Type       Endian TapName            State       \r\n"
                      "--  ------------------ ---------- ------ ------------------ ------------\r\n"
                      " 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       ") +
           state + "\r\n";
}

// A chip that is halted and holds 01 02 03 04 at 0x20000000.
QByteArray healthy_reply(const QByteArray &line)
{
    // This reply spells out its own ending, prompt included, instead of going through answered().
    if (line == "halt")
        return "[qz32f030.cpu] halted due to debug-request, current mode: Thread \r\n\r> ";
    if (line == "targets")
        return FakeCommandLink::answered(target_table("halted"));
    // A prefix match, so a length such as 0x40 would be accepted here too; the exact line is
    // checked by the test that reads memory.
    if (line.startsWith("mdb 0x20000000 0x4"))
        return FakeCommandLink::answered("0x20000000: 01 02 03 04 \r\n");
    return FakeCommandLink::answered("invalid command name \"" + line + "\"");
}

// An operation that sends one command and gives the server `deadline_ms` to answer it.
class OneCommand : public Operation {
public:
    OneCommand(const QString &command, qint64 deadline_ms) : text(command), limit(deadline_ms) {}
    QString name() const override { return QStringLiteral("one command"); }
    // The first call hands out the command and leaves a null string behind, which is what a second
    // call returns.
    QString next_command() override { return std::exchange(text, QString()); }
    // Succeeds whatever the reply was, so any other outcome seen by a test was not decided here.
    OperationResult conclude() override { return OperationResult::succeeded(); }
    qint64 command_deadline_ms() const override { return limit; }

private:
    QString text;
    qint64 limit;
};

// A session wired to a fake link, with its log kept as plain text. The callbacks capture `this`,
// so the object must stay where it was built.
struct InProcessSession {
    // Before the session: it logs while it ends.
    QStringList log;
    // Not an owner: it turns null by itself when the link is destroyed, so a test can still ask
    // about the link after the connection has ended.
    QPointer<FakeCommandLink> link;
    Session session;

    InProcessSession()
    {
        // Runs when the session wants its channel, not here, so `link` is null until then. Host
        // and port play no part.
        session.set_link_factory([this](const QString &, quint16) {
            link = new FakeCommandLink;
            link->reply = healthy_reply;
            return link.data();
        });
        QObject::connect(&session, &Session::log_entry,
                         [this](const LogEntry &entry) { log.append(entry.text); });
    }

    // Returns false instead of using QVERIFY, which would only leave this helper; the calling test
    // can then fail with the log in its message.
    bool connect(int piece = 0)
    {
        ServerLaunch launch;
        launch.program = QStringLiteral("/bin/sh");
        // cat swallows its input and lives until that closes or it is ended. With exec it replaces
        // the shell, so there is one process to end and no child left behind.
        launch.arguments =
            QStringList{"-c", "echo 'Info : SWD DPIDR 0x0bb11477'; exec cat >/dev/null"};
        if (!session.start(launch, 4444))
            return false;
        // The link is made while the event loop runs, so `piece` can be set only after this wait.
        if (!QTest::qWaitFor([this] { return link != nullptr; }, timeout_ms))
            return false;
        link->piece = piece;
        return QTest::qWaitFor([this] { return session.is_connected(); }, timeout_ms);
    }

    // Hands `operation` over and waits for its result.
    OperationResult run(Operation *operation)
    {
        std::optional<OperationResult> result;
        // Connected before the operation is handed over, so a result sent at once is not missed.
        QObject::connect(operation, &Operation::finished,
                         [&result](const OperationResult &r) { result = r; });
        session.run(operation);
        (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeout_ms);
        // With no result in time the caller gets a failed one to compare, rather than reading an
        // empty optional.
        return result.value_or(OperationResult::failed(QStringLiteral("no result in time")));
    }
};

} // namespace

// Each test starts its own session and server, so no state passes from one to the next.
class TestSessionInProcess : public QObject {
    Q_OBJECT

private slots:
    void replies_cut_anywhere_reach_their_operations_data()
    {
        QTest::addColumn<int>("piece");
        // The prompt "\r> " is 3 bytes long, so reads of 1 or 2 bytes are certain to split it; the
        // other sizes move the cuts elsewhere in the reply.
        for (int piece : {1, 2, 3, 5, 0})
            QTest::addRow("%d bytes a read", piece) << piece;
    }

    void replies_cut_anywhere_reach_their_operations()
    {
        QFETCH(int, piece);
        InProcessSession s;
        QVERIFY2(s.connect(piece), qPrintable(s.log.join('\n')));
        QCOMPARE(s.log.last(), QStringLiteral("Connection successful"));

        // Handed over together, answered in turn.
        auto *halt = new RunControlOperation(run_control::Action::Halt);
        auto *read = new ReadMemoryOperation(0x20000000, 4);
        QByteArray bytes;
        // Connected before the slot that stores the result, and Qt calls slots in connection
        // order, so `bytes` is filled by the time the wait below sees success. The test does not
        // touch `read` afterwards.
        QObject::connect(read, &Operation::finished, [&bytes, read] { bytes = read->bytes(); });
        // Starts as a failure, so the wait below cannot be satisfied before the read has ended.
        OperationResult read_result = OperationResult::failed(QStringLiteral("none"));
        QObject::connect(read, &Operation::finished,
                         [&read_result](const OperationResult &r) { read_result = r; });
        // This waits for the halt to end, so the read is handed over only afterwards.
        const OperationResult halted = s.run(halt);
        s.session.run(read);
        QTRY_COMPARE_WITH_TIMEOUT(read_result.outcome, Outcome::Succeeded, timeout_ms);

        QCOMPARE(halted.outcome, Outcome::Succeeded);
        QCOMPARE(halted.message, QStringLiteral("halted"));
        QCOMPARE(bytes, QByteArray("\x01\x02\x03\x04"));
        // The halt takes two commands, "halt" and then "targets"; the read must come after both.
        QCOMPARE(s.link->lines, (QList<QByteArray>{"halt", "targets", "mdb 0x20000000 0x4"}));
    }

    void a_server_closing_mid_reply_loses_the_operations_in_hand()
    {
        InProcessSession s;
        QVERIFY2(s.connect(3), qPrintable(s.log.join('\n')));
        // Two of the four bytes, with neither line end nor prompt, so the reply stays incomplete
        // however long the session waits.
        s.link->reply = [](const QByteArray &) { return QByteArray("0x20000000: 01 02"); };
        auto *read = new ReadMemoryOperation(0x20000000, 4);
        auto *behind = new RunControlOperation(run_control::Action::Halt);
        OperationResult behind_result;
        QObject::connect(behind, &Operation::finished,
                         [&behind_result](const OperationResult &r) { behind_result = r; });
        std::optional<OperationResult> result;
        QObject::connect(read, &Operation::finished,
                         [&result](const OperationResult &r) { result = r; });
        s.session.run(read);
        s.session.run(behind);
        // Hanging up before the partial reply has been delivered would test a different case.
        QTRY_VERIFY_WITH_TIMEOUT(!s.link->lines.isEmpty() && s.link->is_drained(), timeout_ms);
        QVERIFY(!result);
        s.link->hang_up();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), timeout_ms);

        QCOMPARE(result->outcome, Outcome::ConnectionLost);
        QVERIFY2(result->message.contains("the command channel closed"),
                 qPrintable(result->message));
        // Checked without a wait of its own: the operation still in the queue must be ended along
        // with the one in hand.
        QCOMPARE(behind_result.outcome, Outcome::ConnectionLost);
        QCOMPARE(s.link->lines.size(), 1); // nothing more was sent into the closed stream
    }

    void a_command_left_unanswered_ends_the_connection()
    {
        InProcessSession s;
        QVERIFY2(s.connect(), qPrintable(s.log.join('\n')));
        // The server echoes the line and then says nothing, not even its prompt.
        s.link->reply = [](const QByteArray &) { return QByteArray(); };
        auto *behind = new RunControlOperation(run_control::Action::Halt);
        OperationResult behind_result;
        QObject::connect(behind, &Operation::finished,
                         [&behind_result](const OperationResult &r) { behind_result = r; });
        // The short limit lets the deadline pass quickly, well inside timeout_ms.
        auto *silent = new OneCommand(QStringLiteral("reset halt\r\n"), 200);
        std::optional<OperationResult> result;
        QObject::connect(silent, &Operation::finished,
                         [&result](const OperationResult &r) { result = r; });
        s.session.run(silent);
        s.session.run(behind);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), timeout_ms);

        QCOMPARE(result->outcome, Outcome::ConnectionLost);
        // The limit of 200 ms is told as 1 s, not as 0 s.
        QVERIFY2(result->message.contains("did not answer within 1 s"),
                 qPrintable(result->message));
        QCOMPARE(behind_result.outcome, Outcome::ConnectionLost);
        // The channel is in an unknown state: the session ends the server and goes idle.
        QTRY_COMPARE_WITH_TIMEOUT(s.session.state(), Session::State::Idle, timeout_ms);
        // The link may be gone by now, which counts as a pass. If it still exists, it must have
        // received the silent command alone, never the halt behind it.
        QCOMPARE(s.link.isNull() ? 1 : s.link->lines.size(), 1);
    }

    void a_probe_that_stops_answering_ends_the_connection()
    {
        InProcessSession s;
        QVERIFY2(s.connect(4), qPrintable(s.log.join('\n')));
        // Swapped in only after connecting, so the connection itself succeeds. The reply is
        // complete, so its text, not a missed deadline, has to end the connection.
        s.link->reply = [](const QByteArray &) {
            return FakeCommandLink::answered("Error: CMSIS-DAP command CMD_CONNECT failed.");
        };
        const OperationResult result = s.run(new RunControlOperation(run_control::Action::Halt));
        QCOMPARE(result.outcome, Outcome::ConnectionLost);
        QVERIFY2(result.message.contains("the probe stopped answering"),
                 qPrintable(result.message));
        QTRY_COMPARE_WITH_TIMEOUT(s.session.state(), Session::State::Idle, timeout_ms);
        QVERIFY2(s.log.contains("device connection interrupted"), qPrintable(s.log.join('\n')));
    }

    void a_channel_that_cannot_open_is_told_once()
    {
        QStringList log;
        int failures = 0;
        // Declared after `log` and `failures`, so it is destroyed before the variables its slots
        // write to.
        Session session;
        session.set_link_factory([](const QString &, quint16) {
            auto *link = new FakeCommandLink;
            link->refuse = true;
            return link;
        });
        QObject::connect(&session, &Session::channel_failed, [&failures] { ++failures; });
        QObject::connect(&session, &Session::log_entry,
                         [&log](const LogEntry &entry) { log.append(entry.text); });
        ServerLaunch launch;
        launch.program = QStringLiteral("/bin/sh");
        launch.arguments =
            QStringList{"-c", "echo 'Info : SWD DPIDR 0x0bb11477'; exec cat >/dev/null"};
        QVERIFY(session.start(launch, 4444));
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, timeout_ms);
        QVERIFY(log.contains("connect failed"));
        // A refused channel does not end the server by itself; the session stays in Starting until
        // it is told to end.
        QCOMPARE(session.state(), Session::State::Starting);
        session.end_and_wait();
        // Compared without waiting, since end_and_wait() must return with the session already
        // idle.
        QCOMPARE(session.state(), Session::State::Idle);
    }
};

QTEST_GUILESS_MAIN(TestSessionInProcess)
#include "test_session_in_process.moc"
