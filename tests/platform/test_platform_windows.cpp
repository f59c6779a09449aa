// The Windows side of the platform layer, run under Windows or Wine: UTF-8 names reach the
// wide calls intact, replacements are whole or absent, only disk files open as images, and the
// debug server is ended by the owner rule.
#include "platform/executable_directory.h"
#include "platform/file_replace.h"
#include "platform/file_sync.h"
#include "platform/private_profile.h"
#include "platform/process_end.h"
#include "platform/process_kill.h"
#include "platform/regular_file.h"
#include "platform/removable_drives.h"
#include "platform/small_file.h"
#include "platform/usb_probes.h"
#include "platform/user_folders.h"
#include "platform/writable_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <io.h>
#include <windows.h>

using platform::process_snapshot::Entry;

namespace {

// Names inside the platform layer are UTF-8 whatever the system's code page.
std::string utf8(const QString &path)
{
    return path.toUtf8().toStdString();
}

// A file that cannot be opened comes back as the text "<missing>", so a failed comparison shows
// the absence and an absent file is not mistaken for an empty one.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opened without the Text flag, so "\n" and "\r\n" reach the disk byte for byte, which the profile
// test depends on. A failing QVERIFY here returns from this helper alone: the failure is recorded,
// but the calling test runs on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden entries are listed too, so that a temporary file left behind by a replacement shows up in
// the comparison.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The stand-in started as this process's child, with a chip of its own.
bool start_stand_in(QProcess &server, const QTemporaryDir &state)
{
    // Built on the system environment, so the server keeps the variables it would inherit anyway.
    // The chip's state file lies in the caller's folder, which therefore has to outlive the
    // server: callers declare the QTemporaryDir before the QProcess, and the process is then
    // destroyed first.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QZSIM_STATE", state.filePath("chip.state"));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(QZ_OPENOCD_PROGRAM),
                 {"-s", QStringLiteral(QZ_OPENOCD_SCRIPTS), "-f", "interface/cmsis-dap.cfg", "-f",
                  "target/qz32f030.cfg"});
    // True means that the process runs, not that it is ready to serve. The tests here need no more
    // than a live process.
    return server.waitForStarted(30000);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The class has no fields, and tests that write files make their own
// QTemporaryDir, so the order of the slots does not matter.
class TestPlatformWindows : public QObject {
    Q_OBJECT

private slots:
    void replaces_whole_under_a_wide_name()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QString::fromUtf8("Prüfung ✓ 試験.ini"));
        write(target, "old");
        // Starts at -1 so that the 0 checked below must have been stored by the call itself.
        int error = -1;
        QVERIFY(platform::replace_file(utf8(target), "new bytes", 9, &error));
        QCOMPARE(error, 0);
        QCOMPARE(read(target), QByteArray("new bytes"));
        // The single entry proves two things: no temporary file remains, and the name on disk is
        // the wide one, not a version mangled by a code page.
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(target).fileName()});

        const QString copy = dir.filePath(QString::fromUtf8("Kopie ✓.bin"));
        // The copy's target does not exist yet, so this covers creating a file as well as
        // replacing one.
        QVERIFY(platform::replace_file_with_copy(utf8(target), utf8(copy)));
        QCOMPARE(read(copy), QByteArray("new bytes"));
    }

    void failed_replacement_leaves_the_old_file_and_no_temporary()
    {
        QTemporaryDir dir;
        int error = 0;
        // The folder "gone" was never made. The error has to be ENOENT, and is_write_error has to
        // tell such a path problem from a write that failed.
        QVERIFY(!platform::replace_file(utf8(dir.filePath("gone/x.ini")), "x", 1, &error));
        QCOMPARE(error, ENOENT);
        QVERIFY(!platform::is_write_error(error));

        // A folder cannot be replaced by a file: refused before anything is written.
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        QVERIFY(!platform::replace_file(utf8(dir.filePath("taken")), "lost", 4, &error));
        QCOMPARE(error, EISDIR);
        QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
        QCOMPARE(entries(dir.path()), QStringList{"taken"});

        QVERIFY(!platform::replace_file_with_copy(utf8(dir.filePath("none.bin")),
                                                  utf8(dir.filePath("out.bin")), &error));
        QCOMPARE(error, ENOENT);
        // A missing source must be noticed before the target appears, or an empty out.bin would be
        // left.
        QVERIFY(!QFile::exists(dir.filePath("out.bin")));
    }

    void profile_file_keeps_its_other_lines()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromUtf8("Einstellungen ✓.ini"));
        write(file, "; first\r\n[config]\r\ndriver = cmsis-dap\r\nspeed=100\r\n");
        // Section and key are found whatever their case: "CONFIG" matches [config] and "Speed"
        // matches speed. The line keeps the file's own spelling, and just the value goes from 100
        // to 4000; the comment and the blanks in the driver line stay.
        QVERIFY(platform::write_private_profile_string(utf8(file), "CONFIG", "Speed", "4000"));
        QCOMPARE(read(file),
                 QByteArray("; first\r\n[config]\r\ndriver = cmsis-dap\r\nspeed=4000\r\n"));
        // The blanks around the equals sign in "driver = cmsis-dap" do not belong to the value.
        QCOMPARE(platform::read_private_profile_string(utf8(file), "config", "DRIVER", 260),
                 std::string("cmsis-dap"));
        // A missing file reads as empty and is made by the first write.
        const QString fresh = dir.filePath("fresh.ini");
        QCOMPARE(platform::read_private_profile_string(utf8(fresh), "a", "b", 260), std::string());
        QVERIFY(platform::write_private_profile_string(utf8(fresh), "a", "b", "c"));
        QCOMPARE(read(fresh), QByteArray("[a]\r\nb=c\r\n"));
    }

    void small_files_and_syncs()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromUtf8("klein ✓.txt"));
        write(file, "line\n");
        std::string text;
        QCOMPARE(platform::read_small_file(utf8(file), text), platform::ReadResult::Ok);
        QCOMPARE(platform::without_line_end(text), std::string("line"));
        QCOMPARE(platform::read_small_file(utf8(dir.filePath("none")), text),
                 platform::ReadResult::Missing);
        // Here the folder in the path is missing, not just the file. Windows has a separate error
        // code for that, and both must come out as Missing.
        QCOMPARE(platform::read_small_file(utf8(dir.filePath("none/deeper")), text),
                 platform::ReadResult::Missing);
        QVERIFY(platform::sync_file(utf8(file)));
        QVERIFY(!platform::sync_file(utf8(dir.filePath("none"))));
        QVERIFY(platform::sync_directory(utf8(dir.path())));
        QVERIFY(!platform::sync_directory(utf8(dir.filePath("none"))));
    }

    void only_disk_files_open_as_images()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromUtf8("bild ✓.bin"));
        write(file, QByteArray(17, '\x5a'));
        // On success the caller owns the descriptor and has to close it, as is done below.
        const platform::OpenedFile opened = platform::open_regular_file(utf8(file));
        QCOMPARE(int(opened.status), int(platform::OpenedFile::Status::Opened));
        QCOMPARE(opened.size, std::uint64_t(17));
        char bytes[32];
        // 32 bytes are asked for and 17 arrive, the whole file; index 16 is therefore the last
        // byte read.
        QCOMPARE(::_read(opened.descriptor, bytes, sizeof bytes), 17);
        QCOMPARE(bytes[16], '\x5a');
        ::_close(opened.descriptor);

        QCOMPARE(int(platform::open_regular_file(utf8(dir.path())).status),
                 int(platform::OpenedFile::Status::NotRegular));
        // NUL is a device name that Windows can open like a file, so a successful open alone is
        // not enough to accept an image.
        QCOMPARE(int(platform::open_regular_file("NUL").status),
                 int(platform::OpenedFile::Status::NotRegular));
        // A missing file is Failed with an errno value, kept apart from NotRegular, which means
        // that something is there but is no disk file.
        const platform::OpenedFile missing = platform::open_regular_file(utf8(dir.filePath("no")));
        QCOMPARE(int(missing.status), int(platform::OpenedFile::Status::Failed));
        QCOMPARE(missing.error, ENOENT);
    }

    // The stand-in tells a board put in anew from the one left in place by this identity.
    void file_identity_changes_when_the_file_is_put_there_anew()
    {
        QTemporaryDir dir;
        const QString board = dir.filePath(QString::fromUtf8("Platine ✓.board"));
        write(board, "state-a");
        platform::FileIdentity first, again, renewed;
        QVERIFY(platform::regular_file_identity(utf8(board), &first));
        QVERIFY(platform::regular_file_identity(utf8(board), &again));
        QVERIFY(first == again);
        // Both contents are seven bytes long, so the size cannot give the change away: the
        // identity has to differ because the replacement puts a new file under the old name. The
        // null pointer shows that a caller may decline the error code.
        QVERIFY(platform::replace_file(utf8(board), "state-b", 7, nullptr));
        QVERIFY(platform::regular_file_identity(utf8(board), &renewed));
        QVERIFY(!(renewed == first));
        QVERIFY(!platform::regular_file_identity(utf8(dir.path()), &renewed));
        QVERIFY(!platform::regular_file_identity(utf8(dir.filePath("none")), &renewed));
    }

    void executable_folder_is_the_programs()
    {
        // Qt gives this path with forward slashes, so the platform function has to use them as
        // well.
        QCOMPARE(QString::fromStdString(platform::executable_directory()),
                 QCoreApplication::applicationDirPath());
    }

    void storage_descriptor_fields_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("field");
        // The length is given because the text holds zero bytes. Bytes 0 to 3 are zero, the vendor
        // fills 4 to 11 with its end at 12, and the product fills 13 to 22 with its end at 23.
        // Byte 24 is the literal's own terminator, which makes 25 the first offset outside.
        const QByteArray descriptor = QByteArray("\0\0\0\0QZ-Tech \0Downloader\0", 25);
        QTest::newRow("not reported") << descriptor << 0 << QByteArray();
        QTest::newRow("vendor with its blank") << descriptor << 4 << QByteArray("QZ-Tech ");
        QTest::newRow("product") << descriptor << 13 << QByteArray("Downloader");
        // Cut to 18 bytes, the descriptor has no zero after the product. From offset 13 just bytes
        // 13 to 17 remain, "Downl", and reading must stop at the given size.
        QTest::newRow("no end before the descriptor's")
            << descriptor.left(18) << 13 << QByteArray("Downl");
        QTest::newRow("past the end") << descriptor << 25 << QByteArray();
        QTest::newRow("far past the end") << descriptor << 4000 << QByteArray();
    }

    void storage_descriptor_fields()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(int, offset);
        QFETCH(QByteArray, field);
        QCOMPARE(QByteArray::fromStdString(platform::storage_descriptor_field(
                     reinterpret_cast<const unsigned char *>(descriptor.constData()),
                     std::size_t(descriptor.size()), unsigned(offset))),
                 field);
    }

    void removable_scan_lists_removable_drives_only()
    {
        std::vector<platform::RemovableVolume> volumes;
        QVERIFY(platform::list_removable_volumes({}, volumes));
        // With no removable drive attached the list is empty and the loop has nothing to check;
        // the scan itself must still succeed.
        for (const platform::RemovableVolume &volume : volumes) {
            const std::wstring root = QString::fromStdString(volume.mount_point).toStdWString();
            QCOMPARE(::GetDriveTypeW(root.c_str()), UINT(DRIVE_REMOVABLE));
            // The mount point is the volume with a slash added, for example "E:" and "E:/".
            // GetDriveTypeW needs the form with the separator.
            QCOMPARE(volume.mount_point, volume.volume + "/");
        }
    }

    void process_names_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the program") << "openocd.exe" << true;
        QTest::newRow("other case") << "OpenOCD.EXE" << true;
        QTest::newRow("without suffix") << "openocd" << true;
        QTest::newRow("longer name") << "openocd-old.exe" << false;
        QTest::newRow("other suffix") << "openocd.com" << false;
        QTest::newRow("shorter name") << "openoc.exe" << false;
    }

    void process_names()
    {
        QFETCH(QString, listed);
        QFETCH(bool, matches);
        // The process numbers are arbitrary, as the match concerns the name alone.
        const Entry entry{7, 1, listed.toStdString()};
        QCOMPARE(platform::process_snapshot::names_match(entry, "openocd"), matches);
    }

    // A leftover server goes, one that this process started goes, one that another running
    // instance started stays.
    void owner_rule_picks_leftovers_and_own_servers()
    {
        const unsigned long self = 50;
        // Each entry is pid, parent pid and name. 10 is a leftover and goes; 20 has the live
        // instance 60 as parent and stays; 30 is this process's child and goes; 40 has another
        // name; 50 is this process itself and is spared although its name matches; 70 goes despite
        // its capitals.
        const std::vector<Entry> entries{{10, 4, "openocd.exe"},    {20, 60, "openocd.exe"},
                                         {30, self, "openocd.exe"}, {40, 4, "other.exe"},
                                         {self, 4, "openocd.exe"},  {70, 99, "OPENOCD.EXE"}};
        // Stands in for the look at running processes, so the rule can be tested with made-up
        // numbers.
        const auto owned_by_live_instance = [](const Entry &entry) {
            return entry.parent_pid == 60;
        };
        QCOMPARE(platform::process_snapshot::matching_processes(entries, "openocd", self,
                                                                owned_by_live_instance),
                 (std::vector<unsigned long>{10, 30, 70}));
    }

    void snapshot_sees_this_process_and_its_child()
    {
        const auto entries = platform::process_snapshot::take();
        const unsigned long self = ::GetCurrentProcessId();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const Entry &entry) { return entry.pid == self; });
        QVERIFY(found != entries.end());
        // Tied to the name of the test's build target: renaming the executable means changing this
        // text too.
        QCOMPARE(QString::fromStdString(found->executable_name).toLower(),
                 QStringLiteral("test_platform_windows.exe"));
        QVERIFY(std::is_sorted(entries.begin(), entries.end(),
                               [](const Entry &a, const Entry &b) { return a.pid < b.pid; }));

        const std::string mark = platform::owner_mark();
        // Searching backwards from position 0 can match at the start alone, so this tests for the
        // prefix, the pid and a colon.
        QVERIFY(mark.rfind(std::to_string(self) + ":", 0) == 0);
        // Asks for at least two characters after the colon: with pid 1234 the prefix takes 5, and
        // the mark must be longer than 6.
        QVERIFY(mark.size() > std::to_string(self).size() + 2);

        QTemporaryDir state;
        QProcess server;
        QVERIFY(start_stand_in(server, state));
        // Taken anew, because the first snapshot is older than the server.
        const auto now = platform::process_snapshot::take();
        const auto child = std::find_if(now.begin(), now.end(), [&](const Entry &entry) {
            return entry.pid == unsigned(server.processId());
        });
        QVERIFY(child != now.end());
        QCOMPARE(child->parent_pid, self);
        QVERIFY(platform::process_snapshot::started_by_live_parent(*child));
        server.kill();
        server.waitForFinished();
    }

    void kill_by_name_ends_this_processes_server()
    {
        QTemporaryDir state;
        QProcess server;
        QVERIFY(start_stand_in(server, state));
        // Capitals and no suffix, so the name has to be matched as in the table above. The server
        // is this process's child, which the owner rule allows to be ended.
        platform::kill_process_by_name("OPENOCD");
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit); // TerminateProcess sets the code
        QCOMPARE(server.exitCode(), 1);
    }

    void hard_end_ends_at_once()
    {
        QTemporaryDir state;
        QProcess server;
        QVERIFY(start_stand_in(server, state));
        platform::end_process(server.processId(), true);
        QVERIFY(server.waitForFinished(10000));
    }

    // Tried with a file made and removed, under a wide name; a folder that is not there fails.
    void writable_folder_is_tried_and_left_as_it_was()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QString::fromUtf8("Programme ✓"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(platform::folder_is_writable(utf8(folder)));
        // The trial file must be gone again, or every check would leave litter in the folder.
        QCOMPARE(entries(folder), QStringList{});
        QVERIFY(!platform::folder_is_writable(utf8(dir.filePath("gone"))));
    }

    void user_folder_is_the_roaming_appdata()
    {
        const QString folder = QString::fromStdString(platform::user_config_directory());
        // Separated by forward slashes, as every other path of the platform layer.
        QVERIFY2(!folder.contains(QLatin1String("\\")), qPrintable(folder));
        // Has to come before the comparison: canonicalPath is empty for a path that does not
        // exist, and two empty results would count as equal.
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QCOMPARE(QDir(folder).canonicalPath(),
                 QDir(QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"))).canonicalPath());
    }

    // Wine passes no USB devices through: the device list is read, and it holds no probe.
    void usb_device_list_under_wine_is_empty()
    {
        // Wine's ntdll exports this function and that of Windows does not, so its absence means
        // real Windows, where the attached devices would decide the result.
        if (!::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("what Windows lists depends on the devices attached");
        QCOMPARE(platform::list_usb_probes({}, {}).size(), std::size_t(0));
    }
};

// Makes a QCoreApplication without a window system; applicationDirPath above needs one to exist.
QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "test_platform_windows.moc"
