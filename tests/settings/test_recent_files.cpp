// The recent-files list in its own section of the settings file.
#include "settings/debugger_settings.h"
#include "settings/recent_files.h"
#include "settings/settings_file.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Tests work on one path in a shared temporary folder, and cleanup() removes the file after each
// of them, so none depends on the order in which they run.
class TestRecentFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("QZ-Vade32.ini")); }

    void write_raw(const QByteArray &text)
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private slots:
    // QtTest calls this by its name after each test function and data row. no_file_no_list relies
    // on the file being gone.
    void cleanup() { QFile::remove(path()); }

    void odd_paths_come_back_as_written()
    {
        // These paths hold characters with a meaning in ini files: separators, quotes, a
        // backslash, a leading @ and non-ASCII letters. They must come back unchanged and in the
        // same order.
        const QStringList files{
            QString::fromUtf8("/home/用户/固件 测试.bin"), QStringLiteral("/tmp/a,b;c=d#e.hex"),
            QStringLiteral("/tmp/\"quoted\" and \\back.elf"), QStringLiteral("/tmp/@at.axf")};
        QVERIFY(write_recent_files(files, path()));
        QCOMPARE(read_recent_files(path()), files);
    }

    void only_absolute_clean_paths_are_taken()
    {
        // Unusable entries are skipped without ending the list, so file7 is still read after the
        // empty file6. Paths are cleaned before comparison: file3 becomes /ok/fw.bin, which file2
        // already supplied.
        write_raw("[recent]\n"
                  "file1=relative/fw.bin\n"
                  "file2=/ok/fw.bin\n"
                  "file3=/ok/./fw.bin\n"   // the same file again
                  "file4=/tab\tin.bin\n"   // a control character
                  "file5=/list,of,paths\n" // commas are part of the name
                  "file6=\n"
                  "file7=/ok/second.hex\n"
                  "file9=/beyond/the/eighth.bin\n" // keys beyond the limit
                  "other=/not/a/key/of/the/list.bin\n");
        QCOMPARE(read_recent_files(path()),
                 (QStringList{"/ok/fw.bin", "/list,of,paths", "/ok/second.hex"}));
    }

    void no_file_no_list() { QVERIFY(read_recent_files(path()).isEmpty()); }

    void writing_replaces_the_section_and_keeps_the_rest()
    {
        write_debugger_settings({QStringLiteral("jlink"), QStringLiteral("4000")}, path());
        QStringList eight;
        for (int i = 0; i < recent_files_limit; ++i)
            eight.append(QStringLiteral("/images/%1.bin").arg(i));
        // Nine paths are passed, and the writer keeps the first eight, dropping the surplus at the
        // end, where the oldest entries are.
        QVERIFY(write_recent_files(eight + QStringList{"/images/ninth.bin"}, path()));
        QCOMPARE(read_recent_files(path()), eight);

        QVERIFY(write_recent_files({"/images/only.bin"}, path()));
        QCOMPARE(read_recent_files(path()), QStringList{"/images/only.bin"});
        // The shorter list must also remove the old keys file2 to file8, or paths from the
        // previous list would return on the next read.
        QVERIFY(read_settings_value(path(), "recent", "file2").isEmpty());
        // The adapter's settings are untouched, and their reader sees nothing new.
        const DebuggerSettings adapter = read_debugger_settings(path());
        QCOMPARE(adapter.driver, QStringLiteral("jlink"));
        QCOMPARE(adapter.speed, QStringLiteral("4000"));
    }

    void adding_an_image_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first") << QStringList() << "/a.bin" << QStringList{"/a.bin"};
        QTest::newRow("new goes first") << QStringList{"/a.bin", "/b.bin"} << "/c.bin"
                                        << QStringList{"/c.bin", "/a.bin", "/b.bin"};
        QTest::newRow("known moves up") << QStringList{"/a.bin", "/b.bin", "/c.bin"} << "/c.bin"
                                        << QStringList{"/c.bin", "/a.bin", "/b.bin"};
        // The image path is cleaned before it is looked up: /d/./x/../b.bin becomes /d/b.bin,
        // which is known, so it moves to the front in its clean spelling instead of being added
        // twice.
        QTest::newRow("same file, other spelling")
            << QStringList{"/a.bin", "/d/b.bin"} << "/d/./x/../b.bin"
            << QStringList{"/d/b.bin", "/a.bin"};
        // With a limit of eight the list runs from /1.bin to /8.bin. Adding /new.bin keeps /1.bin
        // to /7.bin behind it, and /8.bin falls out.
        QStringList full;
        for (int i = 1; i <= recent_files_limit; ++i)
            full.append(QStringLiteral("/%1.bin").arg(i));
        QTest::newRow("the ninth pushes the oldest out")
            << full << "/new.bin" << QStringList{"/new.bin"} + full.mid(0, recent_files_limit - 1);
    }

    // with_recent_file returns the new list and needs no file, so storing it is a separate step
    // with write_recent_files.
    void adding_an_image()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, image);
        QTEST(with_recent_file(before, image), "after");
    }
};

QTEST_MAIN(TestRecentFiles)
#include "test_recent_files.moc"
