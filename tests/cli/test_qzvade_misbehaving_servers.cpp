// qzvade against debug servers that misbehave once the command channel is open: each row a
// scripted server (see scripted_server.cpp), the exit code and message the tool must end with,
// and a bound on the memory it may take on the way. The rows run side by side, since several
// of them wait out the tool's deadline for a command.
#include "spawned_tool.h"
#include "tool_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace tool_folder;

namespace {

struct Row {
    const char *name;
    const char *behaviour; // the scripted server's folder name
    int code;
    const char *fragment;
    bool crash = false;
};

const Row rows[] = {
    {"never answers", "never-answers", 4, "the debug server did not answer within 30 s"},
    {"echo without prompt", "echo-no-prompt", 4, "the debug server did not answer within 30 s"},
    {"flood without line ends", "flood-no-line-ends", 4,
     "the debug server did not answer within 30 s"},
    {"flood of short lines", "flood-of-lines", 4, "the debug server did not answer within 30 s"},
    {"one 10 MiB line", "one-long-line", 1, "halt failed"},
    {"crash by a signal after the channel opened", "crash-after-open", 4, "connection lost", true},
};

} // namespace

class TestQzvadeMisbehavingServers : public QObject {
    Q_OBJECT

private slots:
    void every_misbehaviour_ends_the_run()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        std::vector<std::unique_ptr<spawned::Child>> children;
        std::vector<std::unique_ptr<QTemporaryDir>> scratches;
        quint16 port = 4481;
        for (const Row &row : rows) {
            const QString server_dir = folder.dir.filePath(row.behaviour);
            QVERIFY(QDir().mkpath(server_dir));
            QVERIFY(QFile::link(QStringLiteral(QZ_SCRIPTED_SERVER), server_dir + "/openocd"));
            spawned::Run run;
            run.program = folder.dir.filePath("qzvade");
            run.arguments = QStringList{"--server", server_dir + "/openocd", "--port",
                                        QString::number(port++), "halt"};
            run.working_directory = folder.dir.path();
            scratches.push_back(std::make_unique<QTemporaryDir>());
            children.push_back(std::make_unique<spawned::Child>());
            QVERIFY(children.back()->start(run, scratches.back()->path()));
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Row &row = rows[i];
            const spawned::Outcome outcome = children[i]->wait(120000);
            const QString said = QStringLiteral("%1: exit %2, %3 KiB\n%4")
                                     .arg(row.name)
                                     .arg(outcome.code)
                                     .arg(outcome.max_rss_kib)
                                     .arg(outcome.err.left(2000));
            qInfo("%s: exit %d, at most %ld KiB held", row.name, outcome.code, outcome.max_rss_kib);
            QVERIFY2(outcome.code == row.code, qPrintable(said));
            QVERIFY2(outcome.err.contains(row.fragment), qPrintable(said));
            // Only a server that says nothing runs into the deadline.
            QVERIFY2(outcome.err.contains("did not answer") == (row.code == 4 && !row.crash),
                     qPrintable(said));
            QVERIFY2(outcome.max_rss_kib < spawned::bounded_rss_kib, qPrintable(said));
            // What reaches the user stays readable: no line of megabytes.
            for (const QString &line : outcome.err.split('\n'))
                QVERIFY2(line.size() < 1000, qPrintable(said));
        }
        // Every scripted server went with its tool.
        QTRY_VERIFY_WITH_TIMEOUT(live_servers().empty(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestQzvadeMisbehavingServers)
#include "test_qzvade_misbehaving_servers.moc"
