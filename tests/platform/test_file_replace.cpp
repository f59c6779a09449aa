// Replacing a file whole: on a full disk the old file stays as it was and nothing is left
// behind; otherwise the new bytes are in place with the old file's permissions.
#include "platform/file_replace.h"
#include "platform/private_profile.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class TestFileReplace : public QObject {
    Q_OBJECT

private slots:
    void replaces_whole_keeping_permissions_and_links()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("data.bin");
        write(target, "old");
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0740), 0);
        QVERIFY(QFile::link(target, dir.filePath("link.bin")));

        int error = -1;
        QVERIFY(platform::replace_file(native(dir.filePath("link.bin")), "new bytes", 9, &error));
        QCOMPARE(error, 0);
        QCOMPARE(read(target), QByteArray("new bytes"));
        QVERIFY(QFileInfo(dir.filePath("link.bin")).isSymLink());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0740));

        write(dir.filePath("source"), QByteArray(200000, 's'));
        QVERIFY(platform::replace_file_with_copy(native(dir.filePath("source")), native(target)));
        QCOMPARE(read(target), QByteArray(200000, 's'));
        QCOMPARE(entries(dir.path()), (QStringList{"data.bin", "link.bin", "source"}));

        // A folder in the target's place cannot be replaced; it stays.
        QDir(dir.path()).mkdir("folder");
        QVERIFY(!platform::replace_file(native(dir.filePath("folder")), "x", 1, &error));
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
        QVERIFY(!platform::is_write_error(error));
        QVERIFY(!platform::replace_file_with_copy(native(dir.filePath("gone")), native(target)));
        QCOMPARE(read(target), QByteArray(200000, 's'));
    }

    // A FIFO or a character device is written into and stays what it is: replacing it would
    // put a plain file where the system keeps a device (as root, /dev/null itself). A FIFO
    // that nobody reads fails at once instead of waiting for a reader.
    void special_targets_are_written_in_place()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        int error = 0;
        QVERIFY(!platform::replace_file(native(fifo), "lost", 4, &error));
        QCOMPARE(error, ENXIO);

        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QVERIFY(platform::replace_file(native(fifo), "through", 7, &error));
        write(dir.filePath("source"), "copied");
        QVERIFY(platform::replace_file_with_copy(native(dir.filePath("source")), native(fifo)));
        char got[32] = {};
        QCOMPARE(::read(reader, got, sizeof got), ssize_t(13));
        QCOMPARE(QByteArray(got), QByteArray("throughcopied"));
        ::close(reader);

        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));

        // A link to /dev/null: the write goes into the device, the link and the device stay.
        QVERIFY(QFile::link("/dev/null", dir.filePath("null")));
        QVERIFY(platform::replace_file(native(dir.filePath("null")), "gone", 4, &error));
        QVERIFY(QFileInfo(dir.filePath("null")).isSymLink());
        QCOMPARE(::stat("/dev/null", &info), 0);
        QVERIFY(S_ISCHR(info.st_mode));
        // /dev/full says why nothing was kept.
        QVERIFY(!platform::replace_file("/dev/full", "x", 1, &error));
        QCOMPARE(error, ENOSPC);
        QCOMPARE(entries(dir.path()), (QStringList{"fifo", "null", "source"}));
    }

    // Each way of writing a file, on a disk with no page left and on one with a single page:
    // a write that does not fit fails with a write error, and the old file stays whole.
    void full_disk_keeps_the_old_file_data()
    {
        QTest::addColumn<int>("free_pages");
        QTest::addColumn<int>("new_size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("no page left, small file") << 0 << 3000 << false;
        QTest::newRow("one page left, three needed") << 1 << 3 * SmallTmpfs::page_size << false;
        QTest::newRow("one page left, one needed") << 1 << 3000 << true;
    }

    void full_disk_keeps_the_old_file()
    {
        QFETCH(int, free_pages);
        QFETCH(int, new_size);
        QFETCH(bool, fits);
        SmallTmpfs disk;
        if (!disk.ready())
            QSKIP(qPrintable(disk.why_not()));
        QDir(disk.path()).mkdir("work");
        const QString folder = disk.file_path("work");
        const QByteArray old_bytes(5000, 'o');
        write(folder + "/saved.bin", old_bytes);
        write(folder + "/copied.bin", old_bytes);
        QTemporaryDir elsewhere;
        const QString source = elsewhere.filePath("source.bin");
        write(source, QByteArray(new_size, 'n'));
        QVERIFY(disk.fill(free_pages));

        int error = 0;
        const QByteArray new_bytes(new_size, 'n');
        QCOMPARE(platform::replace_file(native(folder + "/saved.bin"), new_bytes.constData(),
                                        std::size_t(new_bytes.size()), &error),
                 fits);
        if (!fits) {
            QCOMPARE(error, ENOSPC);
            QVERIFY(platform::is_write_error(error));
        }
        QCOMPARE(read(folder + "/saved.bin"), fits ? new_bytes : old_bytes);

        // The room the first one took (or left) decides the second.
        if (fits)
            QVERIFY(disk.fill(0));
        QVERIFY(!platform::replace_file_with_copy(native(source), native(folder + "/copied.bin"),
                                                  &error));
        QCOMPARE(error, ENOSPC);
        QCOMPARE(read(folder + "/copied.bin"), old_bytes);

        // A key that makes a profile outgrow its page: rewritten in place, the file would be
        // cut at the page; replaced whole, it stays as it was.
        const QString profile = folder + "/qzwriter.cnf";
        QVERIFY(QFile::remove(folder + "/copied.bin"));
        const QByteArray profile_text =
            "[CONFIG]\r\n;" + QByteArray(4070, '-') + "\r\nMODE=SWD\r\n";
        write(profile, profile_text);
        QVERIFY(disk.fill(0));
        QVERIFY(!platform::write_private_profile_string(native(profile), "CONFIG", "MODE",
                                                        std::string(40, 'U')));
        QCOMPARE(read(profile), profile_text);

        QCOMPARE(entries(folder), (QStringList{"qzwriter.cnf", "saved.bin"}));
    }
};

QTEST_GUILESS_MAIN(TestFileReplace)
#include "test_file_replace.moc"
