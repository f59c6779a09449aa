// Two instances in different pid namespaces: one inside a sandbox of its own (unshare) runs
// a Program through its server; the one outside ends stale servers by name meanwhile. The
// inner server's owner mark names pid 1 of the sandbox, which outside is another process: the
// outer instance must leave the server, and the Program, alone.
#include "tool_folder.h"

#include <QStandardPaths>
#include <QtTest>

using namespace tool_folder;

class TestPidNamespaces : public QObject {
    Q_OBJECT

private slots:
    void outer_instance_leaves_the_inner_ones_server_and_program_alone()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("large.bin", ToolFolder::pattern(48 * 1024));
        // The stand-in under a name of this test's own, so that ending servers by that name
        // can touch no one else's.
        const QString name = QStringLiteral("qzns-%1").arg(::getpid());
        QVERIFY(QFile::link(QStringLiteral(QZ_OPENOCD_FOLDER "/bin/openocd"),
                            folder.dir.filePath(name)));

        QStringList arguments{"--pid", "--fork", "--mount-proc"};
        if (::getuid() != 0)
            arguments.append("--map-root-user");
        arguments += {folder.dir.filePath("qzvade"),
                      "--server",
                      folder.dir.filePath(name),
                      "--port",
                      "4481",
                      "--speed",
                      "100",
                      "program",
                      folder.dir.filePath("large.bin")};
        QProcess inner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QZSIM_STATE", folder.state.path());
        environment.insert("QZSIM_LINK_DELAY", "1");
        environment.insert("XDG_DATA_HOME", folder.dir.filePath("data"));
        environment.remove("QZ_RECORD");
        inner.setProcessEnvironment(environment);
        inner.start(unshare, arguments);
        QVERIFY(inner.waitForStarted());
        QByteArray said;
        QDeadlineTimer deadline(run_timeout_ms);
        while (!said.contains("Erased") && inner.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            inner.waitForReadyRead(50);
            said += inner.readAllStandardError();
        }
        if (!said.contains("Erased") && said.contains("unshare"))
            QSKIP(qPrintable("no pid namespace for this user: " + said));
        QVERIFY2(said.contains("Erased"), said.constData());

        // The inner server as the outer instance sees it: marked by a process of another
        // namespace.
        const std::vector<int> servers = started_servers::live(qPrintable(name));
        QCOMPARE(servers.size(), std::size_t(1));
        const platform::process_table::Candidate server =
            platform::process_table::read_candidate("/proc", servers.front());
        QVERIFY2(server.owner_mark.rfind("1:", 0) == 0, server.owner_mark.c_str());
        QVERIFY(!server.pid_namespace.empty());
        QVERIFY(server.pid_namespace != platform::own_pid_namespace());
        QVERIFY(platform::process_table::matching_processes("/proc", name.toStdString(), ::getuid(),
                                                            ::getpid())
                    .empty());

        // The outer instance's Connect ends stale servers by name first.
        platform::kill_process_by_name(name.toStdString());

        QVERIFY(inner.waitForFinished(run_timeout_ms));
        said += inner.readAllStandardError();
        QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0,
                 said.constData());
        QVERIFY2(said.contains("Verified 49152 bytes"), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestPidNamespaces)
#include "test_pid_namespaces.moc"
