// Images reach the main window the ways desktop users expect: dropped onto it, named on the
// command line, and chosen again from File > Recent Files.
#include "app/image_drop.h"
#include "app/start_options.h"
#include "settings/file_folder.h"
#include "settings/recent_files.h"
#include "support/window_driver.h"

#include <QAction>
#include <QCommandLineParser>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Checks three routes by which an image reaches the window, and the folder and list remembered on
// the way. Most tests drive a window in this process through WindowDriver without a server, then
// read the same settings file the window writes, so window state and stored state are compared.
// The command-line rows call the parser functions directly, while the last tests start the built
// tool as a child process and judge it by its output, exit code or settings file. Files go into
// one temporary folder shared by the tests. The declaration here lets the enum travel through
// QTest columns and QFETCH.
Q_DECLARE_METATYPE(StartOptions::Action)

namespace {

// Returns the full path, with the file closed by the QFile destructor before the caller can use
// it. An existing file of that name is overwritten, which lets several rows reuse fw.bin. Failure
// ends the whole test program, because QVERIFY returns without a value and so cannot stand in a
// function that returns a string.
QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Looks the menu up on each call, so no pointer from before a reopen() is used after it.
QMenu *recent_menu(const WindowDriver &w)
{
    return w.find<QMenu>("menuRecentFiles");
}

// The entries as the menu shows them when it opens.
QStringList recent_entries(const WindowDriver &w, QList<bool> *enabled = nullptr)
{
    QMenu *menu = recent_menu(w);
    // The menu is never really opened here, so the signal is sent by hand to let the window bring
    // its entries up to date before they are read.
    emit menu->aboutToShow();
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        texts.append(action->text());
        // The flags are appended in step with the texts, so the same index names the same entry,
        // provided the caller passes an empty list.
        if (enabled)
            enabled->append(action->isEnabled());
    }
    return texts;
}

// A process environment without a display: help and version must not need one.
QProcessEnvironment without_display()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Without this, a platform such as offscreen set for the test run itself would be inherited by
    // the child and hide its need for a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

} // namespace

// QTest calls the private slots in the order they are declared and runs a slot once for each row
// of its _data twin. The folder is a member, so it and its files last through all of them and are
// deleted with the object.
class TestDesktopFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void dropped_files_data()
    {
        QTest::addColumn<QStringList>("names"); // files in the drag, "http:" for a remote one
        QTest::addColumn<QString>("opened");    // empty: the drag is refused
        QTest::newRow("a .bin") << QStringList{"fw.bin"} << "fw.bin";
        QTest::newRow("upper-case .HEX") << QStringList{"FW.HEX"} << "FW.HEX";
        // Both names are images here, so the row fixes that the first one in the drag wins.
        QTest::newRow(".elf and .axf") << QStringList{"a.elf", "b.axf"} << "a.elf";
        QTest::newRow(".s19") << QStringList{"fw.s19"} << "fw.s19";
        QTest::newRow("upper-case .SREC") << QStringList{"FW.SREC"} << "FW.SREC";
        QTest::newRow(".mot after a text file") << QStringList{"notes.txt", "fw.mot"} << "fw.mot";
        QTest::newRow("text file refused") << QStringList{"notes.txt"} << QString();
        QTest::newRow("first image among others") << QStringList{"notes.txt", "fw.bin"} << "fw.bin";
        QTest::newRow("remote file refused") << QStringList{"http:fw.bin"} << QString();
    }

    void dropped_files()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, opened);
        // The explicit length takes the first 17 bytes of the literal, up to "byt". The same bytes
        // go into each local file whatever its extension, and must come back unchanged from the
        // document, so even FW.HEX is expected to open without its content being interpreted.
        const QByteArray image("\x01\x02\x03 seventeen bytes", 17);
        QList<QUrl> urls;
        // The marker "http:" is five characters long, so mid(5) turns "http:fw.bin" into "fw.bin"
        // on a remote host. The name still ends like an image, which leaves being remote as the
        // reason for refusal. No file is written for it.
        for (const QString &name : names)
            urls.append(name.startsWith("http:")
                            ? QUrl(QStringLiteral("http://example.com/") + name.mid(5))
                            : QUrl::fromLocalFile(write_file(dir, name, image)));
        // The choice of file is checked on its own first, so a failure here points at the
        // selection and not at the window's event handling.
        QCOMPARE(dropped_image_path(urls), opened.isEmpty() ? QString() : dir.filePath(opened));

        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // The events keep only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QCOMPARE(enter.isAccepted(), !opened.isEmpty());
        // A desktop sends no drop after a refused drag, so the row ends here.
        if (opened.isEmpty())
            return;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        // Opened as File > Open opens it: path, bytes, status caption, File tab, recent list.
        QCOMPARE(w.file_page().path(), dir.filePath(opened));
        QCOMPARE(w.file_page().document().bytes(), image);
        QCOMPARE(window.findChild<QLabel *>("status_label")->text(), dir.filePath(opened));
        QCOMPARE(read_recent_files(w.settings_path()), QStringList{dir.filePath(opened)});
    }

    void recent_files_keep_the_last_eight_newest_first()
    {
        WindowDriver w(WindowDriver::Server::None);
        QVERIFY(!recent_menu(w)->isEnabled()); // nothing opened yet
        QStringList paths;
        // Nine files are one more than the list holds: image1.bin, the oldest, must fall off.
        for (int i = 1; i <= 9; ++i) {
            paths.append(write_file(dir, QStringLiteral("image%1.bin").arg(i), "x"));
            w.window().open_image_file(paths.last());
        }
        QStringList expected;
        // paths[8] is the newest, so i = 0 gives "&1" with image9.bin and i = 7 gives "&8" with
        // image2.bin. The index stays valid only while the limit is at most nine; a larger limit
        // needs more files above and a different start index. The ampersand makes the digit the
        // entry's keyboard shortcut.
        for (int i = 0; i < recent_files_limit; ++i)
            expected.append(QStringLiteral("&%1 %2").arg(i + 1).arg(paths[8 - i]));
        QCOMPARE(recent_entries(w), expected);
        QVERIFY(recent_menu(w)->isEnabled());

        // Opening one again moves it to the front; none is listed twice.
        w.window().open_image_file(paths[4]);
        // paths[4] is image5.bin, which was fifth. It moves to the front and pushes image9.bin to
        // second place, while the length stays the same because a move neither adds nor drops an
        // entry.
        const QStringList entries = recent_entries(w);
        QCOMPARE(entries.size(), recent_files_limit);
        QCOMPARE(entries[0], QStringLiteral("&1 ") + paths[4]);
        QCOMPARE(entries[1], QStringLiteral("&2 ") + paths[8]);

        // Kept in the file: a new window lists the same.
        w.reopen();
        QCOMPARE(recent_entries(w), entries);
        // Reads the key with plain QSettings instead of read_recent_files, which pins the stored
        // layout: the newest file is under file1. Renaming the key in both the reader and the
        // writer would still leave lists already saved unread.
        const QSettings store(w.settings_path(), QSettings::IniFormat);
        QCOMPARE(store.value("recent/file1").toString(), paths[4]);
    }

    void a_missing_file_is_listed_disabled_and_others_open()
    {
        WindowDriver w(WindowDriver::Server::None);
        const QString kept = write_file(dir, "kept.hex", "kept");
        const QString gone = write_file(dir, "gone.bin", "gone");
        w.window().open_image_file(kept);
        w.window().open_image_file(gone);
        // gone.bin was opened last and is the current image. Closing it first means that removing
        // its file concerns just the menu entry.
        w.trigger("actionFileClose");
        QVERIFY(QFile::remove(gone));

        QList<bool> enabled;
        // The missing file keeps its place at the front as the newest, and only its flag differs.
        QCOMPARE(recent_entries(w, &enabled), (QStringList{"&1 " + gone, "&2 " + kept}));
        QCOMPARE(enabled, (QList<bool>{false, true}));

        // Index 1 is kept.hex. The window has no image open at this point, so the path checked
        // next can only come from this entry.
        recent_menu(w)->actions()[1]->trigger();
        QCOMPARE(w.file_page().path(), kept);
        QCOMPARE(w.file_page().document().bytes(), QByteArray("kept"));
    }

    void a_file_that_cannot_be_read_is_not_remembered()
    {
        WindowDriver w(WindowDriver::Server::None); // answers whatever the window says about it
        // No file of this name is ever written, so the open fails, and a failed open must leave
        // the list empty.
        w.window().open_image_file(dir.filePath("never-there.bin"));
        QVERIFY(read_recent_files(w.settings_path()).isEmpty());
    }

    void open_and_save_as_start_in_the_folder_used_last()
    {
        // One folder for each way of using a file, so the directory a dialog starts in tells which
        // step was remembered last.
        QTemporaryDir opened_in, saved_in, dropped_in;
        const QString image = write_file(opened_in, "fw.bin", "0123456789abcdef!");
        WindowDriver w(WindowDriver::Server::None);
        FileDialogAnswer &dialog = w.dialog();
        // The answer has to be set before the trigger, since the dialog has been asked and
        // answered by the time trigger() returns.
        dialog.answer_with(image);
        // Reads the newest request at the time of the call, so it needs at least one dialog to
        // have been asked for. The captured reference is still used after reopen(), so the dialog
        // object must survive that.
        const auto last_directory = [&dialog] { return dialog.requests.last().directory; };
        // Has to match the window's fallback start folder exactly. It is only compared as text, so
        // it need not exist on the machine running the test.
        const QString development_folder = QStringLiteral("D:/Work/KeilDev/openocd-test");

        // Nothing used yet: the folder Open always started in.
        w.trigger("actionFileOpen");
        // The request holds the folder the dialog started in, before the choice was made, while
        // the settings already hold the folder of the chosen file. That is why these two checks
        // differ after one Open.
        QCOMPARE(last_directory(), development_folder);
        QCOMPARE(read_file_folder(w.settings_path()), opened_in.path());

        // Save As starts where the image was opened, and remembers where it saved.
        w.tabs()->setCurrentIndex(1);
        dialog.answer_with(saved_in.filePath("copy.bin"));
        w.trigger("actionFileSaveAs");
        QCOMPARE(last_directory(), opened_in.path());
        QVERIFY(QFile::exists(saved_in.filePath("copy.bin")));

        // No other answer is set after this, so the later Opens serve only to show where the
        // dialog starts. The check after reopen() also shows that cancelling stored nothing.
        dialog.answer_with(QString()); // Cancel: nothing changes
        w.trigger("actionFileOpen");
        QCOMPARE(last_directory(), saved_in.path());

        // Kept in the settings file: a new window starts there too.
        w.reopen();
        w.trigger("actionFileOpen");
        QCOMPARE(last_directory(), saved_in.path());

        // A dropped image is an image opened from its folder.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(write_file(dropped_in, "drop.s19", "S0"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w.window(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.window(), &drop);
        QCOMPARE(w.file_page().path(), dropped_in.filePath("drop.s19"));
        w.trigger("actionFileOpen");
        QCOMPARE(last_directory(), dropped_in.path());

        // A folder gone since: the usual start again.
        dropped_in.remove();
        // The deleted folder's path was stored by the drop, so the fallback must come from
        // noticing that it no longer exists.
        w.trigger("actionFileOpen");
        QCOMPARE(last_directory(), development_folder);
        // Covers the whole test: falling back to the usual folder happens without a message to the
        // user.
        QVERIFY(w.box_texts().isEmpty());
    }

    void only_an_absolute_folder_is_kept_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("kept"); // empty: not stored
        QTest::newRow("absolute") << "/home/user/images"
                                  << "/home/user/images";
        QTest::newRow("cleaned") << "/home/user/./images/"
                                 << "/home/user/images";
        QTest::newRow("relative") << "images" << QString();
        // This path is absolute, so the line break alone is the reason for refusing it.
        QTest::newRow("line break") << "/home/user/a\nb" << QString();
    }

    void only_an_absolute_folder_is_kept()
    {
        QFETCH(QString, folder);
        QFETCH(QString, kept);
        const QString store = dir.filePath("folder.ini");
        // A known earlier value tells a refused write, which must leave "/before" in place, from
        // one that clears or damages the entry.
        QVERIFY(write_file_folder("/before", store));
        QCOMPARE(write_file_folder(folder, store), !kept.isEmpty());
        QCOMPARE(read_file_folder(store), kept.isEmpty() ? QStringLiteral("/before") : kept);
        // The next row uses the same file name and should start without it.
        QFile::remove(store);
    }

    void command_line_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program name
        QTest::addColumn<StartOptions::Action>("action");
        QTest::addColumn<QString>("image"); // relative to the working folder
        QTest::newRow("nothing") << QStringList() << StartOptions::Action::Run << QString();
        QTest::newRow("relative file")
            << QStringList{"fw.hex"} << StartOptions::Action::Run << "fw.hex";
        QTest::newRow("file in a folder above")
            << QStringList{"../images/fw.bin"} << StartOptions::Action::Run << "../images/fw.bin";
        // The "--" ends the options, so a file name that begins with a dash is taken as a file and
        // not as an unknown option.
        QTest::newRow("after --") << QStringList{"--", "-odd.bin"} << StartOptions::Action::Run
                                  << "-odd.bin";
        QTest::newRow("--help") << QStringList{"--help"} << StartOptions::Action::ShowHelp
                                << QString();
        QTest::newRow("-v") << QStringList{"-v"} << StartOptions::Action::ShowVersion << QString();
        QTest::newRow("two files")
            << QStringList{"a.bin", "b.bin"} << StartOptions::Action::Fail << QString();
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << StartOptions::Action::Fail << QString();
    }

    void command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(StartOptions::Action, action);
        QFETCH(QString, image);
        QCommandLineParser parser;
        describe_command_line(parser);
        // This folder is never created, so the paths are worked out as text alone. For
        // "../images/fw.bin" the expected result is work/../images/fw.bin cleaned to
        // images/fw.bin, beside the work folder.
        const QString work = dir.filePath("work");
        // The parser takes the first entry as the program name and skips it, so the row's
        // arguments must come after one.
        const StartOptions options =
            read_start_options(parser, QStringList{"QZ-Vade32"} + arguments, work);
        QCOMPARE(options.action, action);
        QCOMPARE(options.image_path,
                 image.isEmpty() ? QString() : QDir::cleanPath(work + QLatin1Char('/') + image));
        // An error text is present exactly when the action is Fail; help and version requests
        // carry none.
        QCOMPARE(options.error.isEmpty(), action != StartOptions::Action::Fail);
    }

    void help_and_version_print_without_a_display_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("printed");
        QTest::newRow("--help") << "--help"
                                << "Usage: ";
        QTest::newRow("-h") << "-h"
                            << "Program image to open at start";
        QTest::newRow("--version") << "--version"
                                   << "QZ-Vade32 " QZ_VERSION;
    }

    void help_and_version_print_without_a_display()
    {
        QFETCH(QString, argument);
        QFETCH(QString, printed);
        QProcess tool;
        tool.setProcessEnvironment(without_display());
        tool.start(QStringLiteral(QZ_TOOL_PROGRAM), {argument});
        QVERIFY(tool.waitForFinished(20000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        // Checked before the exit code, which means nothing after a crash. A Qt GUI program that
        // finds no usable display aborts, and would show up here.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY2(out.contains(printed), qPrintable(out));
    }

    // The tool copied into a folder of its own keeps its settings file there, so its recent
    // list shows that the file named on its command line was opened.
    void file_on_the_command_line_opens_at_start()
    {
        const QString folder = dir.filePath("tool");
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/QZ-Vade32");
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY(QFile::copy(QStringLiteral(QZ_TOOL_PROGRAM), program));
        const QString image = write_file(dir, "start.bin", "start image");

        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(environment);
        // The tool is given the bare name start.bin and has to resolve it against this folder,
        // since the recent list is compared with the full path.
        tool.setWorkingDirectory(dir.path());
        tool.start(program, {QStringLiteral("start.bin")});
        QVERIFY(tool.waitForStarted(10000));
        const QString settings = folder + QStringLiteral("/QZ-Vade32.ini");
        // The tool keeps running once its window is up, so its settings file is polled for up to
        // 20 seconds instead of waiting for it to exit.
        const bool opened = QTest::qWaitFor(
            [&] { return read_recent_files(settings) == QStringList{image}; }, 20000);
        // The result is held in a variable and the process ended first, because a failing QVERIFY2
        // returns at once and would leave the tool running. Its error output is then complete for
        // the message.
        tool.kill();
        tool.waitForFinished(5000);
        QVERIFY2(opened, qPrintable(QString::fromUtf8(tool.readAllStandardError())));
    }

    void two_files_on_the_command_line_are_refused()
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With a platform that needs no display, the failing exit code comes from the two names
        // and not from a missing screen.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(QZ_TOOL_PROGRAM),
                   {QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        // Finishing by itself within the time also shows that no window was left open.
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("Only one image file"));
    }
};

// Creates the application object that the windows built in this process need. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDesktopFiles)
#include "test_desktop_files.moc"
