// qzvade's outputs and inputs when they are not plain files on a roomy disk: standard output
// on /dev/full, a full disk or closed; -o onto a FIFO or a device node; a write of a file far
// larger than the memory; a settings file that is a FIFO or a device. Every case ends, with
// the exit code it earned, and nothing of the system's is replaced.
#include "spawned_tool.h"
#include "support/small_tmpfs.h"
#include "tool_folder.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tool_folder;

namespace {

constexpr qint64 flash = 0x08000000;

spawned::Run tool_run(ToolFolder &folder, const QStringList &arguments)
{
    spawned::Run run;
    run.program = folder.dir.filePath("qzvade");
    for (const QString &argument : arguments)
        run.arguments << (argument.startsWith('@') ? folder.dir.filePath(argument.mid(1))
                                                   : argument);
    run.working_directory = folder.dir.path();
    // The production record goes into the folder, not the user's data folder.
    run.environment << "QZSIM_STATE=" + folder.state.path()
                    << "XDG_DATA_HOME=" + folder.dir.filePath("data");
    return run;
}

QString said(const spawned::Outcome &outcome)
{
    return QStringLiteral("exit %1\n%2").arg(outcome.code).arg(outcome.err);
}

mode_t kind_of(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

class TestQzvadeOutputs : public QObject {
    Q_OBJECT

private slots:
    // A dump that does not arrive whole is no success: exit 2 with the system's reason.
    void standard_output_that_fails_data()
    {
        QTest::addColumn<QString>("place"); // "full", "tmpfs" or "closed"
        QTest::addColumn<QString>("reason");
        QTest::newRow("/dev/full") << "full"
                                   << "No space left on device";
        QTest::newRow("a full disk") << "tmpfs"
                                     << "No space left on device";
        QTest::newRow("closed") << "closed"
                                << "Bad file descriptor";
    }
    void standard_output_that_fails()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        ToolFolder folder;
        QVERIFY(folder.ready);
        spawned::Run run = tool_run(folder, {"read", QString::number(flash), "4096"});
        std::unique_ptr<SmallTmpfs> disk;
        if (place == "full") {
            run.stdout_path = "/dev/full";
        } else if (place == "closed") {
            run.close_stdout = true;
        } else {
            disk = std::make_unique<SmallTmpfs>(8);
            if (!disk->ready())
                QSKIP(qPrintable(disk->why_not()));
            QVERIFY(disk->fill());
            run.stdout_path = disk->file_path("dump");
        }
        QTemporaryDir scratch;
        const spawned::Outcome outcome = spawned::run(run, scratch.path());
        QVERIFY2(outcome.code == 2, qPrintable(said(outcome)));
        QVERIFY2(outcome.err.contains("cannot write to standard output: " + reason),
                 qPrintable(said(outcome)));
        QVERIFY(live_servers().empty());
    }

    // A FIFO is written into, never replaced; one that nobody reads is refused at once.
    void output_into_a_fifo_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::newRow("with a reader") << true;
        QTest::newRow("without a reader") << false;
    }
    void output_into_a_fifo()
    {
        QFETCH(bool, reader);
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QByteArray fifo = QFile::encodeName(folder.dir.filePath("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        const int reading = reader ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK) : -1;
        QVERIFY(!reader || reading >= 0);
        spawned::Child child;
        QTemporaryDir scratch;
        QVERIFY(child.start(tool_run(folder, {"read", QString::number(flash), "16", "-o", "@fifo"}),
                            scratch.path()));
        QByteArray received;
        QDeadlineTimer deadline(60000);
        while (!child.poll() && !deadline.hasExpired()) {
            char buffer[256];
            const ssize_t count = reading >= 0 ? ::read(reading, buffer, sizeof buffer) : 0;
            if (count > 0)
                received.append(buffer, int(count));
            QThread::msleep(10);
        }
        QVERIFY(child.poll());
        char buffer[256];
        for (ssize_t count; reading >= 0 && (count = ::read(reading, buffer, sizeof buffer)) > 0;)
            received.append(buffer, int(count));
        if (reading >= 0)
            ::close(reading);
        const spawned::Outcome &outcome = child.outcome;
        QVERIFY2(outcome.code == (reader ? 0 : 2), qPrintable(said(outcome)));
        if (reader)
            QCOMPARE(received, QByteArray(16, '\xff'));
        else
            QVERIFY2(outcome.err.contains("cannot write " + folder.dir.filePath("fifo")),
                     qPrintable(said(outcome)));
        QCOMPARE(kind_of(folder.dir.filePath("fifo")), mode_t(S_IFIFO));
    }

    // A device node (here one like /dev/null) is written into and stays a device.
    void output_onto_a_device_node()
    {
        if (::geteuid() != 0)
            QSKIP("a device node is made with mknod, which needs root");
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QString node = folder.dir.filePath("null");
        QVERIFY(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0);
        QTemporaryDir scratch;
        const spawned::Outcome outcome =
            spawned::run(tool_run(folder, {"read", QString::number(flash), "16", "-o", "@null"}),
                         scratch.path());
        QVERIFY2(outcome.code == 0, qPrintable(said(outcome)));
        QCOMPARE(kind_of(node), mode_t(S_IFCHR));
        QCOMPARE(QDir(folder.dir.path()).entryList({"null*"}, QDir::Files | QDir::System),
                 QStringList{"null"});
    }

    // A file far larger than the memory it would go to is refused before a server starts,
    // and without reading it: a sparse file of 256 MiB + 1 costs nothing.
    void oversized_write_is_refused_at_once()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        QFile sparse(folder.dir.filePath("huge.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(256 * 1024 * 1024 + 1));
        sparse.close();
        QTemporaryDir scratch;
        const spawned::Outcome outcome =
            spawned::run(tool_run(folder, {"write", "0x20000000", "@huge.bin"}), scratch.path());
        QVERIFY2(outcome.code == 2, qPrintable(said(outcome)));
        QVERIFY2(outcome.err.contains("268435457 bytes, more than the 8192 bytes of SRAM"),
                 qPrintable(said(outcome)));
        QVERIFY2(outcome.max_rss_kib < spawned::bounded_rss_kib, qPrintable(said(outcome)));
        QVERIFY2(!outcome.err.contains("Connection successful"), qPrintable(said(outcome)));
        // One byte more than the room is refused too; the room itself is written.
        folder.write("room.bin", QByteArray(8192, '\x5a'));
        folder.write("over.bin", QByteArray(8193, '\x5a'));
        QCOMPARE(
            spawned::run(tool_run(folder, {"write", "0x20000000", "@over.bin"}), scratch.path())
                .code,
            2);
        const spawned::Outcome fits = spawned::run(
            tool_run(folder, {"-q", "write", "0x20000000", "@room.bin"}), scratch.path(), 120000);
        QVERIFY2(fits.code == 0, qPrintable(said(fits)));
    }

    // The settings file is read as an image is: a FIFO or a device in its place is passed
    // over (the defaults hold) instead of blocking the tool or reading without end, for the
    // adapter's keys and for the production record's place alike (erase goes on record).
    void settings_file_that_is_no_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const QString command : {"halt", "erase"}) {
            QTest::addRow("a FIFO, %s", qPrintable(command)) << "fifo" << command;
            QTest::addRow("a link to /dev/zero, %s", qPrintable(command)) << "zero" << command;
        }
    }
    void settings_file_that_is_no_file()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QString settings = folder.dir.filePath("QZ-Vade32.ini");
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
        else
            QVERIFY(QFile::link("/dev/zero", settings));
        QTemporaryDir scratch;
        const spawned::Outcome outcome =
            spawned::run(tool_run(folder, {command}), scratch.path(), 30000);
        QVERIFY2(outcome.code == 0, qPrintable(said(outcome)));
        QVERIFY2(outcome.err.contains("clock speed 100 kHz"), qPrintable(said(outcome)));
        QVERIFY2(outcome.max_rss_kib < spawned::bounded_rss_kib, qPrintable(said(outcome)));
        if (command == "erase") // on record where no settings name a place
            QVERIFY(QFile::exists(folder.dir.filePath("data/qz-vade32/record.sqlite")));
    }
};

QTEST_GUILESS_MAIN(TestQzvadeOutputs)
#include "test_qzvade_outputs.moc"
