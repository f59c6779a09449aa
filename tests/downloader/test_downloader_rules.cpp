/*
 * Checks the rules for preparing a downloader drive: naming the image, recognising the drive,
 * finding where it is mounted, reading and writing its settings, copying files and noticing
 * mounts. The naming, identity and settings rules are tables of rows fed to one short test each.
 * The scan tests build a fake device tree and mount table in a temporary folder and hand both
 * paths to the scanner. The copy tests work on real files in a temporary folder, and the last test
 * needs the kernel's own mount table and the right to mount.
 */
#include "downloader/device_files.h"
#include "downloader/downloader_config.h"
#include "downloader/drive_identity.h"
#include "downloader/drive_scan.h"
#include "downloader/image_name.h"
#include "downloader/mount_table_watcher.h"
#include "fake_downloader.h"
#include "platform/mount_table_watch.h"

#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

// Qt Test runs the private slots in the order declared here and calls a test once for each row of
// the slot with the same name plus _data. A test that is defined but not declared as a slot would
// not run.
class TestDownloaderRules : public QObject {
    Q_OBJECT

private slots:
    void image_name_data();
    void image_name();
    void short_name_safe_data();
    void short_name_safe();
    void identity_data();
    void identity();
    void scan_finds_mounted_downloaders_in_device_order();
    void scan_stops_at_a_device_that_cannot_be_read();
    void scan_without_mount_table_fails();
    void config_words_data();
    void config_words();
    void settings_written_in_order_into_a_new_file();
    void copy_replaces_target_whole();
    void copy_refusals_leave_target_data();
    void copy_refusals_leave_target();
    void flush_reports_missing_folder();
    void watcher_follows_a_stand_in_file();
    // Runs last. It moves the process into a private mount namespace, where any test declared
    // after it would run as well.
    void watcher_follows_the_kernel_table();
};

// The base is the part before the first dot. One longer than 8 characters becomes its first 6 plus
// "~1", and one with a character unfit for a short name is replaced by the date.
void TestDownloaderRules::image_name_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/home/u/firmware.bin"
                           << "firmware.bin";
    // The base ends at the first dot but the extension starts at the last one, so "rev2" drops
    // out.
    QTest::newRow("base before first dot") << "/home/u/Blinky.rev2.bin"
                                           << "Blinky.bin";
    // "my_project" has 10 characters; "my_pro" and "~1" make 8 again.
    QTest::newRow("long shortened") << "/home/u/my_project.bin"
                                    << "my_pro~1.bin";
    QTest::newRow("8 characters kept") << "abcdefgh.bin"
                                       << "abcdefgh.bin";
    QTest::newRow("9 characters shortened") << "abcdefghi.bin"
                                            << "abcdef~1.bin";
    QTest::newRow("case kept") << "BlInKy.bin"
                               << "BlInKy.bin";
    // The date replaces the whole base, not just the blank.
    QTest::newRow("blank gives date") << "/home/u/my file.bin"
                                      << "20240315.bin";
    QTest::newRow("chinese gives date") << QString::fromUtf8("/home/u/固件.bin") << "20240315.bin";
    QTest::newRow("latin-1 letter gives date")
        << QString::fromUtf8("/home/u/Ä.bin") << "20240315.bin";
    // An empty base is not replaced by the date, in line with the empty text counting as safe in
    // the table below.
    QTest::newRow("only extension") << "/home/u/.bin"
                                    << ".bin";
    QTest::newRow("punctuation kept") << "/home/u/v1-2_@.bin"
                                      << "v1-2_@.bin";
}

void TestDownloaderRules::image_name()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The date is passed in, so the expected "20240315" does not depend on the day the test runs.
    QCOMPARE(device_image_name(path, QDate(2024, 3, 15)), expected);
}

void TestDownloaderRules::short_name_safe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("letters and digits") << "azAZ09" << true;
    // The accepted punctuation is a fixed list. Being ASCII is not enough, as the refused
    // exclamation mark, braces and backquote show.
    QTest::newRow("all punctuation") << "$#&()[]^%~_+.,'-@" << true;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("exclamation") << "a!" << false;
    QTest::newRow("braces") << "{a}" << false;
    QTest::newRow("backquote") << "`" << false;
    QTest::newRow("latin-1") << QString::fromUtf8("é") << false;
    QTest::newRow("chinese") << QString::fromUtf8("中") << false;
}

void TestDownloaderRules::short_name_safe()
{
    QFETCH(QString, text);
    QFETCH(bool, safe);
    QCOMPARE(is_short_name_safe(text), safe);
}

// The two fields are joined as they are and the text ends at the first double blank, so the blank
// between the names must come from the vendor field's own padding.
void TestDownloaderRules::identity_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("pad blanks cut")
        << QByteArray("Kelvory ") << QByteArray("Downloader      ") << "Kelvory Downloader" << true;
    QTest::newRow("no pad") << QByteArray("Kelvory ") << QByteArray("Downloader")
                            << "Kelvory Downloader" << true;
    // The comparison is case-sensitive, while the text keeps the case it was given.
    QTest::newRow("vendor in capitals")
        << QByteArray("KELVORY ") << QByteArray("Downloader") << "KELVORY Downloader" << false;
    // The double blank ends the text in the middle of the product, so what is left no longer
    // matches.
    QTest::newRow("double blank in product")
        << QByteArray("Kelvory ") << QByteArray("Down  loader") << "Kelvory Down" << false;
    // The lengths are given because a QByteArray made from a bare literal would stop at the NUL,
    // and the bytes after it would never reach the code under test.
    QTest::newRow("NUL ends field")
        << QByteArray("Kelvory \0xx", 11) << QByteArray("Downloader\0 junk", 16)
        << "Kelvory Downloader" << true;
    // Without the padding blank the names run together, and that is no match.
    QTest::newRow("vendor without trailing blank")
        << QByteArray("Kelvory") << QByteArray("Downloader") << "KelvoryDownloader" << false;
    QTest::newRow("empty vendor") << QByteArray() << QByteArray("Downloader") << "Downloader"
                                  << false;
    // 150 + 150 = 300 characters are cut to 199, which leaves 49 of the product.
    QTest::newRow("long text cut to 199") << QByteArray(150, 'v') << QByteArray(150, 'p')
                                          << QString(150, 'v') + QString(49, 'p') << false;
}

void TestDownloaderRules::identity()
{
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, product);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(identity_text(vendor, product), text);
    QCOMPARE(is_downloader_identity(vendor, product), matches);
}

void TestDownloaderRules::scan_finds_mounted_downloaders_in_device_order()
{
    FakeDownloaderTree tree;
    // Listed out of order on purpose: the result follows device names.
    tree.add_device("sdc", "Kelvory ", "Downloader      ", "8:32");
    // This drive is mounted through its partition, whose number 8:33 differs from the 8:32 of the
    // whole device, so the scan has to look at partitions too.
    tree.add_partition("sdc", "sdc1", "8:33");
    tree.add_device("sdb", "Kelvory ", "Downloader      ", "8:16");
    tree.add_device("sda", "Kelvory ", "Downloader      ", "8:0", false); // not removable
    tree.add_device("sdd", "Generic ", "Flash Disk      ", "8:48");       // not ours
    tree.add_device("sde", "Kelvory ", "Downloader      ", "8:64");       // not mounted
    tree.add_device("sdaa", "Kelvory ", "Downloader      ", "65:160");    // after sdz
    // The mount table writes the blank in this name as \040, which the scan must turn back to
    // return a usable path.
    const QString c1 = tree.make_drive_folder("KEL VORY");
    const QString b = tree.make_drive_folder("b");
    const QString a = tree.make_drive_folder("a");
    const QString d = tree.make_drive_folder("d");
    const QString aa = tree.make_drive_folder("aa");
    tree.mount("8:33", c1);
    // It has the same device number as the next mount and is listed first, so taking the first
    // match by number would return the wrong folder.
    tree.mount("8:16", tree.make_drive_folder("b/sub"), "/sub"); // a folder of it: not the root
    tree.mount("8:16", b);
    tree.mount("8:0", a);
    tree.mount("8:48", d);
    tree.mount("65:160", aa);

    QStringList drives;
    QVERIFY(
        scan_downloader_drives(drives, {QFile::encodeName(tree.sysfs_root()).toStdString(),
                                        QFile::encodeName(tree.mountinfo_path()).toStdString()}));
    // sdb, sdc, sdaa. Sorting the names as plain text would put sdaa before sdb.
    QCOMPARE(drives, (QStringList{b, c1, aa}));
}

// A scan that fails part of the way returns false but keeps the drives found before the failure,
// so a caller must look at the result and not only at the list.
void TestDownloaderRules::scan_stops_at_a_device_that_cannot_be_read()
{
    FakeDownloaderTree tree;
    tree.add_device("sdb", "Kelvory ", "Downloader", "8:16");
    tree.add_device("sdc", "Generic ", "Card Reader", "8:32");
    tree.add_device("sdd", "Kelvory ", "Downloader", "8:48");
    // A folder now stands where the vendor file was, so the field exists but reading it fails.
    tree.spoil_vendor("sdc");
    const QString b = tree.make_drive_folder("b");
    tree.mount("8:16", b);
    tree.mount("8:32", tree.make_drive_folder("c"));
    tree.mount("8:48", tree.make_drive_folder("d"));

    QStringList drives;
    QVERIFY(
        !scan_downloader_drives(drives, {QFile::encodeName(tree.sysfs_root()).toStdString(),
                                         QFile::encodeName(tree.mountinfo_path()).toStdString()}));
    // sdd is a mounted downloader as well, but it comes after the unreadable device and is not
    // reached.
    QCOMPARE(drives, QStringList{b});

    // The same device unmounted has no drive to examine and no longer spoils the scan.
    tree.unmount(tree.path("media/c"));
    // Emptied so that the size checked below counts this scan alone.
    drives.clear();
    QVERIFY(
        scan_downloader_drives(drives, {QFile::encodeName(tree.sysfs_root()).toStdString(),
                                        QFile::encodeName(tree.mountinfo_path()).toStdString()}));
    // sdb and sdd: the scan now gets past sdc.
    QCOMPARE(drives.size(), 2);
}

void TestDownloaderRules::scan_without_mount_table_fails()
{
    FakeDownloaderTree tree;
    QStringList drives;
    // Without the table nothing can be said about what is mounted, so this is a failure and not an
    // empty result.
    QVERIFY(
        !scan_downloader_drives(drives, {QFile::encodeName(tree.sysfs_root()).toStdString(),
                                         QFile::encodeName(tree.path("missing")).toStdString()}));
    // No /sys/block at all is simply no drive.
    QVERIFY(
        scan_downloader_drives(drives, {QFile::encodeName(tree.path("nothing")).toStdString(),
                                        QFile::encodeName(tree.mountinfo_path()).toStdString()}));
    QVERIFY(drives.isEmpty());
}

// Words are hexadecimal, with or without 0x, in either case and with blanks around them. A word
// that is missing or unreadable gets its reset value, and the note names it, missing ones first.
void TestDownloaderRules::config_words_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint32>("optr");
    QTest::addColumn<quint32>("sdkr");
    QTest::addColumn<quint32>("wrpr");
    QTest::addColumn<QString>("note");
    QTest::newRow("with 0x") << QByteArray("[CONFIG]\r\nFLASH_OPTR=0x0000BEAA\r\nFLASH_SDKR="
                                           "0x0000001F\r\nFLASH_WRPR=0x00004001\r\n")
                             << 0x0000BEAAu << 0x1Fu << 0x4001u << QString();
    QTest::newRow("without 0x, blanks")
        << QByteArray("[CONFIG]\nFLASH_OPTR=BEAA\nFLASH_SDKR=  1f  \nFLASH_WRPR=0X80\n")
        << 0x0000BEAAu << 0x1Fu << 0x80u << QString();
    // A word read as 0 would be RDP level 1: every chip programmed would be read-protected.
    QTest::newRow("only MODE and SWD_CLOCK")
        << QByteArray("[CONFIG]\r\nMODE=SWD\r\nSWD_CLOCK=1000\r\n") << 0x0155BEAAu << 0xFF0000FFu
        << 0u << "FLASH_OPTR, FLASH_SDKR, FLASH_WRPR missing: reset words loaded.";
    // A key with nothing after the equals sign counts as missing, not as unreadable. Each word
    // falls back on its own, so the 3 for FLASH_WRPR is kept.
    QTest::newRow("malformed and empty")
        << QByteArray("[CONFIG]\nFLASH_OPTR=xyz\nFLASH_SDKR=\nFLASH_WRPR=0x3\n") << 0x0155BEAAu
        << 0xFF0000FFu << 3u << "FLASH_SDKR missing; FLASH_OPTR unreadable: reset words loaded.";
    // 0x123456789 needs 33 bits and is refused rather than cut to its low 32. The minus sign makes
    // -1 unreadable, so it does not turn into 0xFFFFFFFF.
    QTest::newRow("more than 32 bits")
        << QByteArray("[CONFIG]\nFLASH_OPTR=0x123456789\nFLASH_SDKR=0x1\nFLASH_WRPR=-1\n")
        << 0x0155BEAAu << 1u << 0u << "FLASH_OPTR, FLASH_WRPR unreadable: reset words loaded.";
    // A null array, which the test takes as the sign not to write a file at all.
    QTest::newRow("no file") << QByteArray() << 0x0155BEAAu << 0xFF0000FFu << 0u
                             << "FLASH_OPTR, FLASH_SDKR, FLASH_WRPR missing: reset words loaded.";
}

void TestDownloaderRules::config_words()
{
    QFETCH(QByteArray, file);
    QFETCH(quint32, optr);
    QFETCH(quint32, sdkr);
    QFETCH(quint32, wrpr);
    QFETCH(QString, note);
    QTemporaryDir dir;
    const QString path = dir.filePath(config_file_name);
    // Only the default-constructed array is null; an empty but non-null one would still create an
    // empty file.
    if (!file.isNull())
        FakeDownloaderTree::write(path, file);
    const DownloaderConfig config = read_downloader_config(path);
    QCOMPARE(config.option_words.words.optr, optr);
    QCOMPARE(config.option_words.words.sdkr, sdkr);
    QCOMPARE(config.option_words.words.wrpr, wrpr);
    QCOMPARE(reset_words_note(config.option_words), note);
}

void TestDownloaderRules::settings_written_in_order_into_a_new_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(config_file_name);
    // No file exists yet, so this call has to create it together with its section line.
    QVERIFY(
        write_downloader_settings(path, {0x0000BEAA, 0x0000001F, 0}, "SWD", "115200", "500kHz"));
    // Adds its key at the end and must leave the lines already written as they are.
    QVERIFY(write_program_file_name(path, "firmware.bin"));
    // Compared byte for byte, which fixes the key order, the CRLF line ends, the eight upper-case
    // hex digits and the clock written without its unit: "500kHz" becomes 500.
    QCOMPARE(FakeDownloaderTree::read(path),
             QByteArray("[CONFIG]\r\nFLASH_OPTR=0x0000BEAA\r\nFLASH_SDKR=0x0000001F\r\n"
                        "FLASH_WRPR=0x00000000\r\nMODE=SWD\r\nUART_BAUDRATE=115200\r\n"
                        "SWD_CLOCK=500\r\nPROGFILE=firmware.bin\r\n"));
    // Reads the same file back, so the writer and the reader have to agree on keys and format.
    const DownloaderConfig config = read_downloader_config(path);
    QCOMPARE(config.mode, QString("SWD"));
    QCOMPARE(config.prog_file, QString("firmware.bin"));
    QCOMPARE(config.uart_baudrate, QString("115200"));
    QCOMPARE(config.swd_clock, QString("500"));
}

void TestDownloaderRules::copy_replaces_target_whole()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("pc/firmware.bin");
    const QString target = dir.filePath("drive/firmware.bin");
    QDir().mkpath(dir.filePath("pc"));
    QDir().mkpath(dir.filePath("drive"));
    // Far longer than the old image, so a copy that stopped early or kept old bytes would show in
    // the comparison.
    FakeDownloaderTree::write(source, QByteArray(200000, 'n'));
    FakeDownloaderTree::write(target, "old image");

    QVERIFY(copy_file_replacing(source, target, true));
    QCOMPARE(FakeDownloaderTree::read(target), QByteArray(200000, 'n'));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.filePath("drive")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"firmware.bin"});

    // The file on the drive chosen as its own new image: nothing to copy.
    QVERIFY(copy_file_replacing(target, dir.filePath("drive//./firmware.bin"), true));
    QCOMPARE(FakeDownloaderTree::read(target), QByteArray(200000, 'n'));
    // A listed file that is gone does not make the flush fail as long as the folder exists.
    QVERIFY(flush_device_files({target, dir.filePath("drive/gone.bin")}, dir.filePath("drive")));
}

// The paths are relative to the temporary folder the test builds anew for each row.
void TestDownloaderRules::copy_refusals_leave_target_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("replace");
    QTest::newRow("source missing") << "pc/none.bin"
                                    << "drive/firmware.bin" << true;
    // The source is good and the target exists, so the refusal can come only from `replace` being
    // false.
    QTest::newRow("target kept without replace") << "pc/new.bin"
                                                 << "drive/firmware.bin" << false;
    // A source that cannot be read: the target must not be gone before the copy starts.
    QTest::newRow("source unreadable") << "pc/folder.bin"
                                       << "drive/firmware.bin" << true;
    QTest::newRow("target is a folder") << "pc/new.bin"
                                        << "drive/folder.bin" << true;
    // The parent of this target is a regular file, so nothing can be created beneath it.
    QTest::newRow("target folder is a file") << "pc/new.bin"
                                             << "drive/firmware.bin/x.bin" << true;
}

void TestDownloaderRules::copy_refusals_leave_target()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    // A folder with a file's name cannot be read as a file by any user, whereas removed read
    // permission would not stop root.
    QDir().mkpath(dir.filePath("pc/folder.bin"));
    QDir().mkpath(dir.filePath("drive/folder.bin"));
    FakeDownloaderTree::write(dir.filePath("pc/new.bin"), "new image");
    FakeDownloaderTree::write(dir.filePath("drive/firmware.bin"), "old image");

    QVERIFY(!copy_file_replacing(dir.filePath(source), dir.filePath(target), replace));
    QCOMPARE(FakeDownloaderTree::read(dir.filePath("drive/firmware.bin")), QByteArray("old image"));
    QVERIFY(QFileInfo(dir.filePath("drive/folder.bin")).isDir());
    // The listing includes hidden entries, so a temporary file left by a refused copy would be
    // noticed.
    QCOMPARE(QDir(dir.filePath("drive"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"firmware.bin", "folder.bin"}));
}

void TestDownloaderRules::flush_reports_missing_folder()
{
    QTemporaryDir dir;
    // With no files listed, the missing folder alone must make the flush fail.
    QVERIFY(!flush_device_files({}, dir.filePath("unplugged")));
}

void TestDownloaderRules::watcher_follows_a_stand_in_file()
{
    FakeDownloaderTree tree;
    MountTableWatcher watcher(tree.mountinfo_path());
    QVERIFY(watcher.is_watching());
    QSignalSpy changes(&watcher, &MountTableWatcher::changed);

    // The tree rewrites the table in place. The check is for at least one signal because emptying
    // and then filling the file may be reported separately.
    tree.mount("8:16", tree.make_drive_folder("sdb"));
    QTRY_VERIFY(changes.count() >= 1);

    // Written elsewhere and renamed into place, as editors save.
    const int before = changes.count();
    FakeDownloaderTree::write(tree.path("mountinfo.new"),
                              "21 1 259:2 / / rw - ext4 /dev/root rw\n");
    // Removing the file ends a watch tied to it, so the watcher has to pick up the new file that
    // takes over the name.
    QVERIFY(QFile::remove(tree.mountinfo_path()));
    QVERIFY(QFile::rename(tree.path("mountinfo.new"), tree.mountinfo_path()));
    QTRY_VERIFY(changes.count() > before);
    const int after_rename = changes.count();
    // A further change after the swap shows that the new file is being watched and that the rename
    // was not just the last event of the old watch.
    tree.unmount(tree.path("media/sdb"));
    QTRY_VERIFY(changes.count() > after_rename);
}

void TestDownloaderRules::watcher_follows_the_kernel_table()
{
    // The kernel's table can signal its own changes and an ordinary folder cannot; the two checks
    // cover both answers.
    QVERIFY(platform::mount_table_signals_changes("/proc/self/mountinfo"));
    QVERIFY(!platform::mount_table_signals_changes(QDir::tempPath().toStdString()));
    // Mounting needs a mount namespace of our own, so that nothing leaks out of the test.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("no permission for a private mount namespace");
    // Made after the namespace switch, because an open mountinfo file keeps showing the namespace
    // it was opened in.
    MountTableWatcher watcher("/proc/self/mountinfo");
    QVERIFY(watcher.is_watching());
    QSignalSpy changes(&watcher, &MountTableWatcher::changed);
    QTemporaryDir dir;
    if (::mount("qz-test", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, nullptr) != 0)
        QSKIP("no permission to mount");
    QTRY_COMPARE(changes.count(), 1);
    // Besides causing the second change, this frees the folder, which QTemporaryDir could not
    // remove while something is mounted on it.
    QVERIFY(::umount(QFile::encodeName(dir.path()).constData()) == 0);
    QTRY_COMPARE(changes.count(), 2);
}

// Creates a QCoreApplication, so the event loop the watchers need is there without a display.
QTEST_GUILESS_MAIN(TestDownloaderRules)
#include "test_downloader_rules.moc"
