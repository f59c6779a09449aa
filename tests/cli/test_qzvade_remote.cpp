// qzvade with a debug server it does not start (--remote): a stand-in on another port serves
// it and is left running, and a remote that refuses, stays silent or closes the channel ends
// the run with words of its own.
#include "tool_folder.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>

using namespace tool_folder;

namespace {

constexpr quint16 remote_port = 4462;

// The stand-in as another machine would run it: its own chip, its own telnet port.
QStringList remote_arguments(const QString &speed_khz = QStringLiteral("1000"))
{
    return SimServer::cmsisDapArgs() +
           QStringList{"-c", "adapter speed " + speed_khz, "-c",
                       QStringLiteral("telnet_port %1").arg(remote_port)};
}

QString remote_at(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// What the remote does with the connection.
enum class Remote { Closed, Silent, ClosesAtOnce, KilledMidProgram };

} // namespace

Q_DECLARE_METATYPE(Remote)

class TestQzvadeRemote : public QObject {
    Q_OBJECT

private slots:
    // The stand-in's chip takes the image, qzvade starts no server of its own, and the
    // stand-in is still there for the next run, which finds the image on its chip.
    void remote_stand_in_serves_and_is_left_running()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        SimServer remote(remote_arguments());
        QVERIFY2(remote.start(), qPrintable(remote.console()));
        const QString at = remote_at(remote_port);

        const ToolFolder::Outcome programmed =
            folder.run({"--remote", at, "--json", "program", "@fw.bin"}, {});
        QVERIFY2(programmed.code == 0, qPrintable(programmed.output));
        QVERIFY2(programmed.output.contains("\"remote\":\"" + at + "\""),
                 qPrintable(programmed.output));
        QVERIFY2(remote.isRunning(), qPrintable(remote.console()));
        QCOMPARE(live_servers(), std::vector<int>{int(remote.pid())});

        const ToolFolder::Outcome verified = folder.run({"--remote", at, "verify", "@fw.bin"}, {});
        QVERIFY2(verified.code == 0, qPrintable(verified.output));
        QVERIFY2(verified.output.contains("Verified 300 bytes"), qPrintable(verified.output));
        QVERIFY(remote.isRunning());
        // The tool's own chip, which a server started here would have used, was never touched.
        QVERIFY(!QFile::exists(folder.state.path()));
    }

    void failing_remotes_data()
    {
        QTest::addColumn<Remote>("remote");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // %1: the remote's HOST:PORT

        QTest::newRow("nothing listens") << Remote::Closed << 3
                                         << "qzvade: the debug server at %1 refused the "
                                            "connection: is it running, and listening beyond "
                                            "its own machine (bindto 0.0.0.0)?";
        QTest::newRow("takes the connection, says nothing")
            << Remote::Silent << 3
            << "qzvade: the debug server at %1 took the connection but said nothing within "
               "10 s: is that port a debug server's telnet port?";
        QTest::newRow("closes before its banner (a tunnel without a server)")
            << Remote::ClosesAtOnce << 3
            << "qzvade: the debug server at %1 closed the connection before it greeted: is the "
               "server running at the tunnel's far end?";
        QTest::newRow("gone while it programs")
            << Remote::KilledMidProgram << 4
            << "qzvade: connection lost: the debug server at %1 closed the connection";
    }

    void failing_remotes()
    {
        QFETCH(Remote, remote);
        QFETCH(int, code);
        QFETCH(QString, message);
        ToolFolder folder;
        QVERIFY(folder.ready);

        // A port of this machine that nothing listens on, once the listener is gone.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        quint16 port = listener.serverPort();
        if (remote == Remote::Closed)
            listener.close();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket *peer = listener.nextPendingConnection())
                if (remote == Remote::ClosesAtOnce)
                    peer->close();
        });
        SimServer stand_in(remote_arguments("100"), {{"QZSIM_LINK_DELAY", "1"}});
        QString cue;
        std::function<void(qint64)> act;
        if (remote == Remote::KilledMidProgram) {
            listener.close();
            QVERIFY2(stand_in.start(), qPrintable(stand_in.console()));
            port = remote_port;
            cue = "Erased";
            act = [&stand_in](qint64) { stand_in.stop(); };
        }

        const ToolFolder::Outcome outcome =
            folder.run({"--remote", remote_at(port), "program", "@big.bin"}, {}, cue, act);
        QVERIFY2(outcome.code == code,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(outcome.code).arg(outcome.output)));
        // Said once, as the run's last line.
        const QString expected = message.arg(remote_at(port));
        QCOMPARE(outcome.output.trimmed().split('\n').last(), expected);
        QCOMPARE(outcome.output.count(expected.mid(8)), 1);
        QVERIFY(live_servers().empty());
    }
};

QTEST_GUILESS_MAIN(TestQzvadeRemote)
#include "test_qzvade_remote.moc"
