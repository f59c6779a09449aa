// The command channel's framing against a scripted telnet peer that speaks the server's bytes
// (banner, echo, CR LF NUL before a line runs, "\r> " after it) and hands them over in small
// pieces, so that every marker is cut somewhere.
#include "server/ctelnet.h"
#include "server/tcp_command_link.h"

#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace {

// Answers each line with `reply(line)` in the server's framing, a few bytes per event-loop
// pass. Notes a line that arrives before the previous one has its prompt.
class ScriptedPeer : public QObject {
public:
    std::function<QByteArray(const QByteArray &line)> reply;
    QList<QByteArray> lines;
    bool overlapped = false;

    bool listen() { return server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }
    // Bytes sent whatever anyone asked, e.g. a message logged while the prompt waits.
    void send(const QByteArray &bytes) { pending += bytes; }

    ScriptedPeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            send("\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01Open On-Chip Debugger\r\n\r> ");
            connect(peer, &QTcpSocket::readyRead, this, [this] { take(peer->readAll()); });
        });
        connect(&drip, &QTimer::timeout, this, [this] {
            if (!peer || pending.isEmpty())
                return;
            const int n = 1 + (step++ % 5);
            peer->write(pending.left(n));
            peer->flush();
            pending.remove(0, n);
            if (pending.isEmpty())
                busy = false;
        });
        drip.start(0);
    }

private:
    void take(const QByteArray &bytes)
    {
        input += bytes;
        for (int end = input.indexOf("\r\n"); end >= 0; end = input.indexOf("\r\n")) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 2);
            if (busy)
                overlapped = true;
            busy = true;
            lines.append(line);
            send(line + QByteArray("\r\n\0", 3) + reply(line) + "\r> ");
        }
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QTimer drip;
    QByteArray pending;
    QByteArray input;
    int step = 0;
    bool busy = false;
};

QByteArray halt_reply(const QByteArray &line)
{
    if (line == "halt")
        return "[qz32f030.cpu] halted due to debug-request, current mode: Thread \r\n";
    if (line == "targets")
        return "    TargetName         Type       Endian TapName            State       \r\n"
               "--  ------------------ ---------- ------ ------------------ ------------\r\n"
               " 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       halted\r\n\r\n";
    if (line.startsWith("mdb"))
        return "0x20000000: 01 02 03 04 \r\n\r\n";
    return "invalid command name \"" + line + "\"\r\n";
}

// Every reply line with the command it was read against, and the commands as they finished.
struct Recorder {
    QStringList replies;
    QList<quint64> finished;
    explicit Recorder(CTelnet &channel)
    {
        QObject::connect(
            &channel, &CTelnet::event_received, [this, &channel](const ChannelEvent &event) {
                if (event.kind != ChannelEvent::Receive)
                    return;
                replies.append(channel.current_command().section(QLatin1Char('\r'), 0, 0) + " | " +
                               event.text.trimmed());
            });
        QObject::connect(&channel, &CTelnet::command_finished,
                         [this](quint64 tag) { finished.append(tag); });
    }
};

} // namespace

class TestCommandChannel : public QObject {
    Q_OBJECT

private slots:
    void commands_wait_their_turn_and_keep_their_replies()
    {
        ScriptedPeer peer;
        peer.reply = halt_reply;
        QVERIFY(peer.listen());
        CTelnet channel(new TcpCommandLink(QStringLiteral("127.0.0.1"), peer.port()));
        Recorder recorder(channel);
        // Asked for before the channel is even open: they go out once the server greets.
        const quint64 first = channel.send_command("halt\r\ntargets\r\n");
        const quint64 second = channel.send_command("mdb 0x20000000 4\r\n");
        const quint64 third = channel.send_command("foo");
        channel.open();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 3, 10000);

        QCOMPARE(recorder.finished, (QList<quint64>{first, second, third}));
        QCOMPARE(peer.lines, (QList<QByteArray>{"halt", "targets", "mdb 0x20000000 4", "foo"}));
        QVERIFY(!peer.overlapped);
        QCOMPARE(
            recorder.replies,
            (QStringList{"halt | [qz32f030.cpu] halted due to debug-request, "
                         "current mode: Thread",
                         "halt | TargetName         Type       Endian TapName            State",
                         "halt | --  ------------------ ---------- ------ ------------------ "
                         "------------",
                         "halt | 0* qz32f030.cpu       cortex_m   little "
                         "qz32f030.cpu       halted",
                         "mdb 0x20000000 4 | 0x20000000: 01 02 03 04",
                         "foo | invalid command name \"foo\""}));
        QVERIFY(channel.current_command().isEmpty());
    }

    // A message the server logs while its prompt waits ends no command.
    void output_between_commands_belongs_to_none()
    {
        ScriptedPeer peer;
        peer.reply = halt_reply;
        QVERIFY(peer.listen());
        CTelnet channel(new TcpCommandLink(QStringLiteral("127.0.0.1"), peer.port()));
        Recorder recorder(channel);
        channel.open();
        QTRY_VERIFY_WITH_TIMEOUT(channel.is_greeted(), 10000);
        peer.send("\b\b  \b\baccepting 'telnet' connection on tcp/4444\r\n> ");
        QTest::qWait(100);
        QCOMPARE(recorder.replies.size(), 1);
        QVERIFY2(recorder.replies.first().startsWith(" | ") &&
                     recorder.replies.first().contains("accepting 'telnet' connection"),
                 qPrintable(recorder.replies.first()));
        QVERIFY(recorder.finished.isEmpty());

        channel.send_command("halt\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, 10000);
        QCOMPARE(recorder.replies.last(),
                 QStringLiteral("halt | [qz32f030.cpu] halted due to debug-request, current mode: "
                                "Thread"));
    }
};

QTEST_GUILESS_MAIN(TestCommandChannel)
#include "test_command_channel.moc"
