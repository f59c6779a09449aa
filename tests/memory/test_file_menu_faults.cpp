// File > Open of files that are no images, and Save as onto a full disk: the window never
// waits, never reports what did not happen, and keeps the open image and the old file.
#include "support/small_tmpfs.h"
#include "support/window_driver.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns the path so that a file can be created and named in one expression; an empty string
// means it could not be opened or written in full.
QString write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The marker makes a file that can not be opened differ from an empty one, and shows up readably
// in a failed comparison.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFileMenuFaults : public QObject {
    Q_OBJECT

private slots:
    // The test puts the full path in place of %1 in each refusal.
    void odd_files_are_refused_and_the_open_image_stays_data()
    {
        QTest::addColumn<QString>("name"); // under the test's folder, or an absolute path
        QTest::addColumn<QString>("refusal");
        QTest::newRow("FIFO") << "fifo.bin"
                              << "Not a regular file: %1";
        // Reading to the end of this device would never finish, so it has to be refused before any
        // read.
        QTest::newRow("endless device") << "/dev/urandom"
                                        << "Not a regular file: %1";
        QTest::newRow("folder") << "folder.hex"
                                << "Not a regular file: %1";
        // The limit in the message is 256 MiB: 256 * 1024 * 1024 = 268435456.
        QTest::newRow("300 MB") << "big.bin"
                                << "File too large: 300000000 bytes (at most 268435456 bytes "
                                   "can be opened)";
        // This one passes for a regular file and can be opened, but reading at its start fails, so
        // it reaches the read error that the other rows stop short of.
        QTest::newRow("unreadable") << "/proc/self/mem"
                                    << "Can not read file %1: Input/output error";
    }

    void odd_files_are_refused_and_the_open_image_stays()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.bin")).constData(), 0600), 0);
        QVERIFY(QDir(dir.path()).mkdir("folder.hex"));
        QFile big(dir.filePath("big.bin"));
        // resize() sets the length without writing the content, so the row does not have to write
        // out 300 MB.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(300000000));
        const QString image = write_file(dir.filePath("image.bin"), "0123456789abcdefXY");

        WindowDriver w(WindowDriver::Server::None);
        w.dialog().answer_with(image);
        w.trigger("actionFileOpen");
        // Puts ff into the first byte of the image. The refused open must keep this unsaved edit
        // as well as the file's own bytes.
        w.type(1, 0, 1, "ff");
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        // The Device tab is in front during the refused open, so a switch to the File tab would
        // show in the currentIndex() check.
        w.tabs()->setCurrentIndex(0);
        const QByteArray bytes = w.file_page().document().bytes();
        const QString log = w.log();

        const QString path = name.startsWith('/') ? name : dir.filePath(name);
        w.dialog().answer_with(path);
        w.trigger("actionFileOpen"); // a FIFO opened for reading would hang here
        QCOMPARE(w.boxes().texts(), QStringList{"<p style='line-height:30px'>" +
                                                QString(refusal).replace("%1", path) + "</p>"});
        QCOMPARE(w.file_page().path(), image);
        QCOMPARE(w.window().findChild<QLabel *>("status_label")->text(), image);
        QCOMPARE(w.file_page().document().bytes(), bytes);
        // The 18 bytes of the image fill one row of 16 and start a second.
        QCOMPARE(w.grid_model(1)->rowCount(), 2);
        QCOMPARE(w.grid_model(1)->index(0, 1).data().toString(), QStringLiteral("ff"));
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        QCOMPARE(w.tabs()->currentIndex(), 0);
        QCOMPARE(w.log(), log);
    }

    // Both grids saved onto a disk without room: an error box, the old file as it was, the
    // "*" of unsaved edits kept; with room again the same save goes through.
    void save_as_onto_a_full_disk_keeps_the_old_file()
    {
        SmallTmpfs disk;
        // Without the small disk there is nothing to test, so the case is skipped with the reason
        // and not failed.
        if (!disk.ready())
            QSKIP(qPrintable(disk.why_not()));
        // The targets get a folder of their own, so that the listing further down shows them and
        // anything a failed save left beside them.
        QDir(disk.path()).mkdir("out");
        const QString device_target = write_file(disk.file_path("out/device.bin"), "old device");
        const QString file_target = write_file(disk.file_path("out/file.bin"), "old file");
        QTemporaryDir dir;
        const QString image = write_file(dir.filePath("image.bin"), QByteArray(3000, 'i'));

        WindowDriver w;
        w.dialog().answer_with(image);
        w.trigger("actionFileOpen");
        // The image holds nothing but 'i', so a zero first byte in the saved file can come only
        // from this edit.
        w.type(1, 0, 1, "00");
        QVERIFY(w.connect());
        QVERIFY(w.read("0x08000000", "3000", 3000));
        w.type(0, 0, 1, "00");
        // The old files must be in place before this: from here on the saves fail for lack of
        // space, until fill(4) leaves enough for both.
        QVERIFY(disk.fill(0));

        const struct {
            int tab;
            QString target;
            QByteArray old_content;
            QString title;
        } saves[] = {{0, device_target, "old device", "Device"},
                     {1, file_target, "old file", "File"}};
        for (const auto &save : saves) {
            // The boxes pile up over the test, and the check below expects exactly one for each
            // save.
            w.boxes().requests.clear();
            w.tabs()->setCurrentIndex(save.tab);
            w.dialog().answer_with(save.target);
            w.trigger("actionFileSaveAs");
            QCOMPARE(w.boxes().texts(),
                     QStringList{"<p style='line-height:30px'>Can not write file " + save.target +
                                 ": No space left on device</p>"});
            // The old content survives only if the target is not truncated before the new bytes
            // are safely stored.
            QCOMPARE(read_file(save.target), save.old_content);
            QCOMPARE(w.tabs()->tabText(save.tab), save.title + " *");
        }
        // Hidden files are listed too, so a partial copy under a dot name would also be noticed.
        QCOMPARE(QDir(disk.file_path("out")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"device.bin", "file.bin"}));

        QVERIFY(disk.fill(4));
        w.boxes().requests.clear();
        // The box list was cleared once before this loop, so the final check speaks for both
        // saves.
        for (const auto &save : saves) {
            w.tabs()->setCurrentIndex(save.tab);
            w.dialog().answer_with(save.target);
            w.trigger("actionFileSaveAs");
            // The full 3000 bytes have replaced the few of the old file, and the first is the 00
            // typed into each grid.
            QCOMPARE(read_file(save.target).size(), 3000);
            QCOMPARE(read_file(save.target).at(0), '\0');
            QCOMPARE(w.tabs()->tabText(save.tab), save.title);
        }
        QVERIFY(w.boxes().requests.isEmpty());
    }
};

// The window needs a full GUI application, so the guiless main would not do here.
QTEST_MAIN(TestFileMenuFaults)
#include "test_file_menu_faults.moc"
