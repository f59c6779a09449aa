/*
 * Runs INI texts through the profile reader and writer and compares the results byte for byte.
 * Each read row goes first through the in-memory parser and then through a real file, so both
 * paths must give the same value. Each write row compares the whole file after one change and then
 * reads the key back. QtTest calls a test once for each row of its matching _data slot. Tests that
 * touch the disk make their own temporary folder, so none depends on what another left behind.
 */
#include "downloader/profile_file.h"
#include "platform/private_profile.h"

#include <QtTest>

#include <sys/stat.h>

// The configuration file's INI rules, checked on texts and on a real file.
class TestPrivateProfile : public QObject {
    Q_OBJECT

private slots:
    void read_value_data();
    void read_value();
    void write_value_data();
    void write_value();
    void new_file_lists_keys_in_written_order();
    void missing_file_reads_empty();
    void special_files_are_neither_waited_on_nor_replaced();
};

void TestPrivateProfile::read_value_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");
    // MODE stands in both sections, with [OTHER] first, so a reader that ignored section headers
    // would return UART instead of SWD.
    const QByteArray file = "[OTHER]\r\nMODE=UART\r\n[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n";
    QTest::newRow("crlf lines") << file << QByteArray("CONFIG") << QByteArray("MODE")
                                << QByteArray("SWD");
    QTest::newRow("section and key case")
        << file << QByteArray("config") << QByteArray("progFile") << QByteArray("a.bin");
    // A missing key or section gives an empty value, not an error.
    QTest::newRow("missing key") << file << QByteArray("CONFIG") << QByteArray("SWD_CLOCK")
                                 << QByteArray();
    QTest::newRow("missing section")
        << file << QByteArray("NONE") << QByteArray("MODE") << QByteArray();
    // MODE comes before the [CONFIG] header and so belongs to no section; a lookup in CONFIG must
    // not find it.
    QTest::newRow("key before any section")
        << QByteArray("MODE=SWD\n[CONFIG]\n") << QByteArray("CONFIG") << QByteArray("MODE")
        << QByteArray();
    QTest::newRow("blanks around names and value")
        << QByteArray(" [ CONFIG ] \n\t MODE \t=  SWD  \n") << QByteArray("CONFIG")
        << QByteArray("MODE") << QByteArray("SWD");
    // Only the enclosing quotes go; the blank inside them stays.
    QTest::newRow("enclosing quotes dropped")
        << QByteArray("[CONFIG]\nPROGFILE=\"a b.bin\"\n") << QByteArray("CONFIG")
        << QByteArray("PROGFILE") << QByteArray("a b.bin");
    QTest::newRow("first key wins")
        << QByteArray("[CONFIG]\nMODE=SWD\nMODE=UART\n") << QByteArray("CONFIG")
        << QByteArray("MODE") << QByteArray("SWD");
    QTest::newRow("value keeps later equals")
        << QByteArray("[CONFIG]\nK=a=b\n") << QByteArray("CONFIG") << QByteArray("K")
        << QByteArray("a=b");
    // The lookup asks for ";MODE" itself, since a lookup of MODE would come back empty even if the
    // parser took the comment line for a key.
    QTest::newRow("comment is no key")
        << QByteArray("[CONFIG]\n;MODE=SWD\n") << QByteArray("CONFIG") << QByteArray(";MODE")
        << QByteArray();
    // The mark's three bytes stand before the bracket. If they were not skipped, the line would
    // not count as a header and MODE would have no section.
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[CONFIG]\nMODE=SWD\n") << QByteArray("CONFIG")
        << QByteArray("MODE") << QByteArray("SWD");
    QTest::newRow("no final line end") << QByteArray("[CONFIG]\r\nMODE=SWD") << QByteArray("CONFIG")
                                       << QByteArray("MODE") << QByteArray("SWD");
    // A buffer of 260 holds 259 characters and the terminator.
    QTest::newRow("cut to the buffer")
        << "[CONFIG]\nPROGFILE=" + QByteArray(300, 'x') + "\n"
        << QByteArray("CONFIG") << QByteArray("PROGFILE") << QByteArray(259, 'x');
    // 259 characters is the longest value that comes back whole; with the row above, this fixes
    // the limit from both sides.
    QTest::newRow("exactly fits") << "[CONFIG]\nPROGFILE=" + QByteArray(259, 'y') + "\n"
                                  << QByteArray("CONFIG") << QByteArray("PROGFILE")
                                  << QByteArray(259, 'y');
}

void TestPrivateProfile::read_value()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(platform::profile_text_value(
                 text.toStdString(), section.toStdString(), key.toStdString(), 260)),
             expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("qzwriter.cnf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // The file must be closed before it is read back, since QFile buffers writes and the reader
    // opens the path on its own.
    file.close();
    QCOMPARE(read_profile_string(path, QString::fromLatin1(section), QString::fromLatin1(key), 260),
             QString::fromLatin1(expected));
}

void TestPrivateProfile::write_value_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("after");
    // The lower-case section, the indented key, the trailing blanks and the foreign sections are
    // there so that any tidying of lines that were not asked for shows up in the byte comparison.
    const QByteArray file = "; written by hand\r\n"
                            "[Vendor]\r\n"
                            "Serial = 0042 \r\n"
                            "\r\n"
                            "[config]\r\n"
                            "  mode = UART\r\n"
                            "Unknown=keep me  \r\n"
                            "\r\n"
                            "[Later]\r\n"
                            "x=1\r\n";
    // The key is asked for as MODE, but the line keeps the file's own spelling: "  mode = UART"
    // becomes "mode=NEW", without the indent and the blanks around the equals sign.
    QTest::newRow("replaced in place, others byte for byte")
        << file << QByteArray("MODE")
        << QByteArray(
               "; written by hand\r\n[Vendor]\r\nSerial = 0042 \r\n\r\n[config]\r\nmode=NEW\r\n"
               "Unknown=keep me  \r\n\r\n[Later]\r\nx=1\r\n");
    // The new line goes after the section's last filled line, ahead of the blank line that
    // separates it from [Later].
    QTest::newRow("new key at the end of its section")
        << file << QByteArray("PROGFILE")
        << QByteArray("; written by hand\r\n[Vendor]\r\nSerial = 0042 \r\n\r\n[config]\r\n  mode = "
                      "UART\r\n"
                      "Unknown=keep me  \r\nPROGFILE=NEW\r\n\r\n[Later]\r\nx=1\r\n");
    // Added lines take the line end the file already uses, here a bare LF.
    QTest::newRow("new section at the end, lf file")
        << QByteArray("[Vendor]\nSerial=1\n") << QByteArray("MODE")
        << QByteArray("[Vendor]\nSerial=1\n[CONFIG]\nMODE=NEW\n");
    // A line end is added after "A=1" so that the new key does not run into it, and the file still
    // ends without one.
    QTest::newRow("no final line end") << QByteArray("[CONFIG]\r\nA=1") << QByteArray("MODE")
                                       << QByteArray("[CONFIG]\r\nA=1\r\nMODE=NEW");
    QTest::newRow("section header is the last line")
        << QByteArray("x\r\n[CONFIG]") << QByteArray("MODE")
        << QByteArray("x\r\n[CONFIG]\r\nMODE=NEW");
    QTest::newRow("empty file") << QByteArray() << QByteArray("MODE")
                                << QByteArray("[CONFIG]\r\nMODE=NEW\r\n");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBF[CONFIG]\nMODE=SWD\n") << QByteArray("MODE")
        << QByteArray("\xEF\xBB\xBF[CONFIG]\nMODE=NEW\n");
}

void TestPrivateProfile::write_value()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("qzwriter.cnf");
    // An empty text leaves the file absent, so that row checks that the write creates it, with
    // CRLF line ends.
    if (!before.isEmpty()) {
        // This QFile lives only in the block: its destructor flushes and closes the file before
        // write_profile_string() opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(write_profile_string(path, "CONFIG", QString::fromLatin1(key), "NEW"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    QCOMPARE(read_profile_string(path, "CONFIG", QString::fromLatin1(key), 260), QString("NEW"));
}

void TestPrivateProfile::new_file_lists_keys_in_written_order()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qzwriter.cnf");
    for (const char *key : {"FLASH_OPTR", "MODE", "PROGFILE"})
        QVERIFY(write_profile_string(path, "CONFIG", QLatin1String(key), "1"));
    // Another case of the same key replaces the value where it stands: MODE keeps its spelling and
    // place, and no second line appears.
    QVERIFY(write_profile_string(path, "CONFIG", "mode", "SWD"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[CONFIG]\r\nFLASH_OPTR=1\r\nMODE=SWD\r\nPROGFILE=1\r\n"));
}

void TestPrivateProfile::missing_file_reads_empty()
{
    QTemporaryDir dir;
    QCOMPARE(read_profile_string(dir.filePath("none.cnf"), "CONFIG", "MODE", 260), QString());
    // A folder in place of the file cannot be written.
    QVERIFY(!write_profile_string(dir.path(), "CONFIG", "MODE", "SWD"));
}

// A FIFO or a device in a profile's place reads as empty at once (no wait for a writer, no
// read without end) and is not replaced by a write.
void TestPrivateProfile::special_files_are_neither_waited_on_nor_replaced()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs and /dev are POSIX; the Windows side refuses device names in its own test");
#else
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.cnf");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The device is reached through a symbolic link, so the refusal has to go by the link's
    // target.
    QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.cnf")));
    for (const QString &path : {fifo, dir.filePath("zero.cnf")}) {
        QCOMPARE(read_profile_string(path, "CONFIG", "MODE", 260), QString());
        QVERIFY(!write_profile_string(path, "CONFIG", "MODE", "SWD"));
    }
    // A write that put a new file in place would leave a regular file here; the pipe must still be
    // a pipe and the link still a link.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    QVERIFY(QFileInfo(dir.filePath("zero.cnf")).isSymLink());
#endif
}

// No widgets are used, so a QCoreApplication is enough. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "test_private_profile.moc"
