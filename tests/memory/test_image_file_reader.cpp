// Which files File > Open reads, and that none of the others is waited on or read at all.
#include "memory/image_file_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using image_file::Reading;

// QTest::addColumn and QFETCH look a column's type up by its meta type, so the enum has to be
// declared before the data function uses it.
Q_DECLARE_METATYPE(Reading::Outcome)

class TestImageFileReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Gives back the new file's path, or a null string when the open fails or fewer bytes are
    // taken than given; callers test isEmpty(), which is true for a null string. An empty array
    // writes 0 of 0 bytes and so counts as success.
    QString make_file(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }

private slots:
    // Qt Test runs this once before the rows, and a failure here keeps them from running. The rows
    // share these files and only read them.
    void initTestCase()
    {
        QVERIFY(!make_file("image.bin", "123456789").isEmpty());
        QVERIFY(!make_file("empty.bin", QByteArray()).isEmpty());
        QVERIFY(QFile::link(dir.filePath("image.bin"), dir.filePath("link.bin")));
        QVERIFY(QDir(dir.path()).mkdir("folder.bin"));
        // No process opens this FIFO for writing, so a plain blocking open for reading would wait
        // for one.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.bin")).constData(), 0600), 0);
        // Sparse: the size is there, the disk space is not.
        QFile big(dir.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // With the next file this pins the limit as inclusive: 268435457 bytes are refused,
        // 268435456 are read.
        QVERIFY(big.resize(image_file::max_image_size + 1));
        QFile limit(dir.filePath("limit.bin"));
        QVERIFY(limit.open(QIODevice::WriteOnly));
        QVERIFY(limit.resize(image_file::max_image_size));
    }

    // A size of -1 means that the row does not check the size.
    void reads_only_regular_files_of_at_most_256_mib_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reading::Outcome>("outcome");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // %1: the path

        using O = Reading::Outcome;
        QTest::newRow("image") << dir.filePath("image.bin") << O::Read << qint64(9) << "";
        QTest::newRow("empty") << dir.filePath("empty.bin") << O::Read << qint64(0) << "";
        QTest::newRow("link to an image") << dir.filePath("link.bin") << O::Read << qint64(9) << "";
        QTest::newRow("256 MiB exactly")
            << dir.filePath("limit.bin") << O::Read << image_file::max_image_size << "";
        QTest::newRow("one byte more")
            << dir.filePath("big.bin") << O::TooLarge << image_file::max_image_size + 1
            << "File too large: 268435457 bytes (at most 268435456 bytes can be opened)";
        QTest::newRow("FIFO without a writer") << dir.filePath("fifo.bin") << O::NotRegularFile
                                               << qint64(0) << "Not a regular file: %1";
        QTest::newRow("folder") << dir.filePath("folder.bin") << O::NotRegularFile << qint64(0)
                                << "Not a regular file: %1";
        // A read up to the end of this device would never return, so it has to be refused by its
        // type.
        QTest::newRow("endless device")
            << "/dev/zero" << O::NotRegularFile << qint64(0) << "Not a regular file: %1";
        QTest::newRow("missing") << dir.filePath("gone.bin") << O::Unreadable << qint64(0)
                                 << "Can not read file %1: No such file or directory";
        // A regular file whose read fails, for root as well.
        QTest::newRow("read fails") << "/proc/self/mem" << O::Unreadable << qint64(0)
                                    << "Can not read file %1: Input/output error";
        // The system reports size 0 for this file although it has content, so the bytes must be
        // read to learn the real size.
        QTest::newRow("size 0 with content") << "/proc/self/cmdline" << O::Read << qint64(-1) << "";
    }

    void reads_only_regular_files_of_at_most_256_mib()
    {
        QFETCH(QString, path);
        QFETCH(Reading::Outcome, outcome);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);

        // A FIFO that were opened for reading would hang here until the time-out.
        const Reading reading = image_file::read_image(path);
        QCOMPARE(reading.outcome, outcome);
        if (size >= 0)
            QCOMPARE(reading.size, size);
        if (outcome == Reading::Outcome::Read) {
            // Holds for the cmdline row too: the size is the number of bytes read, not the 0 the
            // system reports.
            QCOMPARE(reading.bytes.size(), reading.size);
            QVERIFY(image_file::refusal_text(path, reading).isEmpty());
        } else {
            QVERIFY(reading.bytes.isEmpty());
            QCOMPARE(image_file::refusal_text(path, reading), refusal.replace("%1", path));
        }
        if (path.endsWith("image.bin") || path.endsWith("link.bin"))
            QCOMPARE(reading.bytes, QByteArray("123456789"));
        // The content is this program's own command line, so the check depends on the executable's
        // name.
        if (path.endsWith("cmdline"))
            QVERIFY(reading.bytes.contains("test_image_file_reader"));
    }
};

QTEST_GUILESS_MAIN(TestImageFileReader)
#include "test_image_file_reader.moc"
