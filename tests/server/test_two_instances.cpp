// Two instances of the tool on one machine, against the debug-server stand-in: the second
// one's Connect leaves the first one's server running and fails on the busy port, saying so;
// a server left behind by an instance that is gone is still ended by the next Connect.
#include "platform/process_kill.h"
#include "session_probe_folder.h"
#include "support/started_servers.h"
#include "support/window_driver.h"

#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Another instance: a copy of the session probe in an application folder of its own whose
// debug server is the stand-in.
class OtherInstance {
public:
    OtherInstance()
    {
        linked = folder.ready() && QFile::link(SimServer::program(), folder.server_path());
    }
    bool ready() const { return linked; }
    ProbeFolder folder;

private:
    bool linked = false;
};

bool process_exists(int pid)
{
    return ::kill(pid, 0) == 0;
}

} // namespace

class TestTwoInstances : public QObject {
    Q_OBJECT

private slots:
    void second_instance_leaves_the_first_ones_server_running()
    {
        WindowDriver first;
        QVERIFY(first.connect());
        const std::vector<int> servers = started_servers::live();
        QCOMPARE(servers.size(), std::size_t(1));

        OtherInstance second;
        QVERIFY(second.ready());
        const auto lines = second.folder.run(QStringLiteral("launcher"));
        QCOMPARE(values_of(lines, "end"), QStringList{"exited 1"}); // its port was taken
        const QString console = values_of(lines, "chunk").join(QString());
        QVERIFY2(console.contains("couldn't bind telnet to socket on port 4444: Address already "
                                  "in use"),
                 qPrintable(console));

        // The first session is untouched: same server, still connected, still answering.
        QVERIFY(process_exists(servers.front()));
        QVERIFY(first.session()->is_connected());
        QVERIFY(first.read("0x20000000", "16", 16));
    }

    // An instance killed outright takes its server with it, so the next Connect finds the
    // port free; a leftover whose instance is gone is ended by name as before (see the owner
    // mark cases of the process-kill test).
    void server_of_an_instance_that_is_gone_goes_with_it()
    {
        OtherInstance gone;
        QVERIFY(gone.ready());
        SimStateFile state;
        state.exportToEnvironment();
        QProcess instance;
        instance.start(gone.folder.probe_path(), {QStringLiteral("launcher")});
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += instance.readAllStandardOutput();
                return output.contains("SWD DPIDR");
            },
            30000));
        const std::vector<int> left = started_servers::live();
        QCOMPARE(left.size(), std::size_t(1));
        instance.kill();
        QVERIFY(instance.waitForFinished());
        QTRY_VERIFY(!process_exists(left.front()) ||
                    platform::process_table::read_candidate("/proc", left.front()).exited);

        WindowDriver next;
        QVERIFY(next.connect());
        QVERIFY(next.read("0x20000000", "16", 16));
    }
};

QTEST_MAIN(TestTwoInstances)
#include "test_two_instances.moc"
