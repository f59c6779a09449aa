/*
 * Drives the downloader window against a made-up device tree and checks what the user sees and
 * what ends up on the drive. A test usually plugs a device into the fake tree, opens the window,
 * waits for its scan to be logged, then clicks buttons and compares labels, styles, recorded
 * message boxes and file bytes. The tree, the box recorder and the list of scan lines are renewed
 * before every test, while the message handler and the file dialog's answer are installed once.
 * The tree has to be in the environment before a window is created, and the window has to go
 * before the tree.
 */
#include "app/downloader/downloader_widget.h"
#include "app/downloader/program_file_dialog.h"
#include "fake_downloader.h"
#include "support/message_box_recorder.h"
#include "support/small_tmpfs.h"
#include "support/text_fit.h"
#include "support/window_driver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// QtTest carries table columns as QVariant, so the button type must be known to the meta-type
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// The tests compare style sheets as plain strings, so these two must match what the widget sets
// character for character, line break included.
const QString red_style = "border:none;color: rgb(170, 0, 0);\nfont: 75 11pt \"Arial\";";
const QString green_style = "border:none;color: rgb(0, 170, 0);\nfont: 75 11pt \"Arial\";";
// A configuration that holds all three words gets no note about missing words, so tests appending
// this can compare the status line with the program file part alone.
const QByteArray all_words =
    "FLASH_OPTR=0x0155BEAA\r\nFLASH_SDKR=0xFF0000FF\r\nFLASH_WRPR=0x00000000\r\n";

// Widgets that are disabled without a device and enabled with one. The order matters:
// enabled_settings() walks this list, so a fully enabled window gives back an equal list. Cancel
// and the status field are left out because they stay usable without a device.
const QStringList settings_widgets{
    "pushButton_SelectNew",   "radioButton_MODE_UART", "radioButton_MODE_SWD",
    "comboBox_UART_BAUDRATE", "comboBox_SWD_CLOCK",    "comboBox_nBOOT1",
    "comboBox_NRST_MODE",     "comboBox_WWDG_SW",      "comboBox_IWDG_SW",
    "comboBox_BOR_LEV",       "comboBox_BOR_EN",       "comboBox_RDP",
    "checkBox_sec_0_3",       "checkBox_sec_4_7",      "checkBox_sec_8_11",
    "checkBox_sec_12_15",     "checkBox_sec_16_19",    "checkBox_sec_20_23",
    "checkBox_sec_24_27",     "checkBox_sec_28_31",    "checkBox_sec_32_35",
    "checkBox_sec_36_39",     "checkBox_sec_40_43",    "checkBox_sec_44_47",
    "checkBox_sec_48_51",     "checkBox_sec_52_55",    "checkBox_sec_56_59",
    "lineEdit_SDK_STRT",      "lineEdit_SDK_END",      "pushButton_Apply",
    "pushButton_Reset"};

// The scan's debug lines, in order.
QStringList scan_lines;
// A Qt message handler is a plain function pointer and cannot capture state, so the handler to
// pass on to and the collected lines live at namespace scope.
QtMessageHandler previous_handler = nullptr;

// Keeps the scan's debug lines for the tests, which use them to tell that a scan has run and how
// many devices it counted. Other messages go on to the handler that was installed before.
void record_scan_lines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.contains("qzDownloaderList.size()="))
        scan_lines.append(message);
    else if (previous_handler)
        previous_handler(type, context, message);
}

// Every file under the drive with its bytes, to show that nothing changed.
QMap<QString, QByteArray> drive_contents(const QString &drive)
{
    // Keyed by path, so two snapshots compare equal whatever order the file system lists its
    // entries in.
    QMap<QString, QByteArray> contents;
    // Hidden entries are included so that a leftover temporary file with a leading dot also counts
    // as a change.
    QDirIterator it(drive, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A folder has no bytes to read, so a marker stands in for them; a folder added or removed
        // still changes the map.
        contents.insert(path, QFileInfo(path).isDir() ? QByteArray("<dir>")
                                                      : FakeDownloaderTree::read(path));
    }
    return contents;
}

} // namespace

// Fixture for the window tests. QtTest runs init() and cleanup() around every test and every data
// row, so tree, boxes and window never carry over from one row to the next.
class TestDownloaderWidget : public QObject {
    Q_OBJECT

    FakeDownloaderTree *tree = nullptr;
    // Collects the message boxes the window asks for and supplies their answers, so a test can go
    // on without anyone pressing a button.
    MessageBoxRecorder *boxes = nullptr;
    // A guarded pointer, because the window may delete itself when closed; it then turns null and
    // cleanup() has nothing left to delete.
    QPointer<DownloaderWidget> window;
    QString chosen_file; // what the file dialog answers
    // Minor number for the next plugged device. It starts at 16 and goes up by 16, the spacing
    // Linux uses between sd disks, so the first plug is 8:16 and the second 8:32 whatever their
    // letters are.
    int next_minor = 16;

    // Looks a child up by object name and type. T has to be the widget's class or a base of it,
    // otherwise findChild gives null and the assertion stops the run. A window must exist when
    // this is called.
    template <typename T> T *find(const QString &name) const
    {
        T *child = window->findChild<T *>(name);
        Q_ASSERT(child);
        return child;
    }
    QString status() const { return find<QLineEdit>("lineEdit_Status_File")->text(); }
    QString connection() const { return find<QLabel>("label_Status_Connect")->text(); }
    // Returns names rather than a count, so a failed comparison shows which widget is in the wrong
    // state.
    QStringList enabled_settings() const
    {
        QStringList names;
        for (const QString &name : settings_widgets)
            if (find<QWidget>(name)->isEnabled())
                names.append(name);
        return names;
    }

    // A downloader plugged in: its sysfs entry, its drive folder holding `files`, mounted.
    QString plug(const QString &device, const QMap<QString, QByteArray> &files)
    {
        // The same numbers go into the device entry and the mount entry; they are what ties the
        // drive folder to the device.
        const QByteArray numbers = "8:" + QByteArray::number(next_minor);
        next_minor += 16;
        // Vendor and model are padded with spaces to 8 and 16 characters, the fixed widths of the
        // SCSI inquiry fields.
        tree->add_device(device, "Kelvory ", "Downloader      ", numbers);
        const QString drive = tree->make_drive_folder(device);
        for (auto it = files.begin(); it != files.end(); ++it)
            FakeDownloaderTree::write(drive + "/" + it.key(), it.value());
        // Mounting comes last. An open window may scan at any time the event loop runs, and by
        // then the device entry and the files must be in place.
        tree->mount(numbers, drive);
        return drive;
    }

    // Opens the window and returns once its first scan is logged, so a test that plugged a device
    // beforehand can check the connection label without waiting again.
    void open_window()
    {
        // The count is taken before the window is created, so a scan logged at any point after
        // that ends the wait.
        const int scans = scan_lines.size();
        window = new DownloaderWidget;
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return scan_lines.size() > scans; }, 5000));
    }

    // Writes an image into a folder of the fake tree that stands for the user's computer, apart
    // from the drive folders. Using the same name again overwrites the bytes and keeps the path.
    QString pc_file(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(tree->path("pc"));
        const QString path = tree->path("pc/" + name);
        FakeDownloaderTree::write(path, bytes);
        return path;
    }

    // Answers the file dialog with the given path. The path is set before the click because
    // click() runs the connected slots before it returns, and the dialog is answered within that
    // call.
    void select_new(const QString &path)
    {
        chosen_file = path;
        find<QPushButton>("pushButton_SelectNew")->click();
    }

private slots:
    void initTestCase()
    {
        previous_handler = qInstallMessageHandler(record_scan_lines);
        // The responder reads chosen_file when the dialog is asked for, not when it is installed,
        // so one installation serves all tests.
        program_file_dialog::set_responder([this](QWidget *) { return chosen_file; });
    }
    void init()
    {
        tree = new FakeDownloaderTree;
        // Has to happen before a test creates a window, so that the window looks at the fake tree
        // and not at the machine's real devices.
        tree->use_in_environment();
        boxes = new MessageBoxRecorder;
        chosen_file.clear();
        scan_lines.clear();
        next_minor = 16;
    }
    void cleanup()
    {
        // The window goes first, while the tree it scans and the recorder that takes its message
        // boxes still exist. Deleting a null window, as after Cancel, does nothing.
        delete window;
        delete boxes;
        delete tree;
    }

    // Checks the window twice, before it is shown and after a scan that found nothing, because
    // both states must look unconnected and leave the settings disabled.
    void opens_unconnected_with_every_setting_disabled()
    {
        window = new DownloaderWidget;
        QCOMPARE(window->windowTitle(), QString("Offline Downloader"));
        QCOMPARE(connection(), QString("Unconnected."));
        QCOMPARE(enabled_settings(), QStringList());
        // This baud rate is the starting selection, and also what loading_rules() expects when a
        // file names no usable rate.
        QCOMPARE(find<QComboBox>("comboBox_UART_BAUDRATE")->currentText(), QString("500000"));
        QCOMPARE(find<QComboBox>("comboBox_SWD_CLOCK")->count(), 9);
        QCOMPARE(find<QComboBox>("comboBox_SWD_CLOCK")->itemText(8), QString("10kHz"));
        QCOMPARE(find<QComboBox>("comboBox_BOR_LEV")->currentIndex(), 7); // reset words shown
        QCOMPARE(find<QLineEdit>("lineEdit_SDK_STRT")->text(), QString("31"));
        QVERIFY(!find<QRadioButton>("radioButton_MODE_UART")->isChecked());
        QVERIFY(!find<QRadioButton>("radioButton_MODE_SWD")->isChecked());

        window->show();
        QTRY_COMPARE(scan_lines.size(), 1);
        // The number after the equals sign is the count of devices found, here 0. The hexadecimal
        // prefix changes from run to run, so it is matched by pattern.
        QVERIFY(QRegularExpression("^0x[0-9a-f]+ : qzDownloaderList\\.size\\(\\)= 0$")
                    .match(scan_lines[0])
                    .hasMatch());
        QCOMPARE(connection(), QString("Unconnected."));
        QCOMPARE(find<QLabel>("label_Status_Connect")->styleSheet(), red_style);
        QCOMPARE(status(), QString("..."));
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
        QCOMPARE(enabled_settings(), QStringList());
        QVERIFY(find<QPushButton>("pushButton_Cancel")->isEnabled());
        QVERIFY(find<QLineEdit>("lineEdit_Status_File")->isEnabled());
    }

    // The device arrives while the window is already open, so the window has to notice it by
    // itself. The configuration differs from the starting selections in many places, so those
    // values must have come from the file.
    void arrival_connects_and_loads_the_configuration()
    {
        open_window();
        QCOMPARE(connection(), QString("Unconnected."));
        plug("sdb", {{"qzwriter.cnf",
                      "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=firmware.bin\r\nUART_BAUDRATE=19200\r\n"
                      "SWD_CLOCK=2000\r\nFLASH_OPTR=0x0000F3AA\r\nFLASH_SDKR=0x00001F05\r\n"
                      "FLASH_WRPR=0x00004001\r\n"},
                     {"firmware.bin", "123456789"}});

        QTRY_COMPARE(connection(), QString("Connected."));
        QCOMPARE(find<QLabel>("label_Status_Connect")->styleSheet(), green_style);
        // 0x31C3 is the well-known CRC-16/XMODEM check value for the nine characters 123456789,
        // which is why several tests use these bytes as their image.
        QCOMPARE(status(), QString("firmware.bin, 9 Bytes, cksum:0x31C3"));
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), green_style);
        QCOMPARE(enabled_settings(), settings_widgets);
        QVERIFY(find<QRadioButton>("radioButton_MODE_SWD")->isChecked());
        QVERIFY(!find<QRadioButton>("radioButton_MODE_UART")->isChecked());
        QCOMPARE(find<QComboBox>("comboBox_UART_BAUDRATE")->currentText(), QString("19200"));
        // SWD_CLOCK is in kHz: 2000 in the file selects the 2MHz entry.
        QCOMPARE(find<QComboBox>("comboBox_SWD_CLOCK")->currentText(), QString("2MHz"));
        QCOMPARE(find<QComboBox>("comboBox_nBOOT1")->currentIndex(), 1);
        QCOMPARE(find<QComboBox>("comboBox_BOR_LEV")->currentIndex(), 1);
        QCOMPARE(find<QComboBox>("comboBox_BOR_EN")->currentIndex(), 1);
        QCOMPARE(find<QComboBox>("comboBox_RDP")->currentIndex(), 0);
        // FLASH_SDKR is 0x00001F05: the low byte 0x05 gives start 5 and the next byte 0x1F gives
        // end 31.
        QCOMPARE(find<QLineEdit>("lineEdit_SDK_STRT")->text(), QString("5"));
        QCOMPARE(find<QLineEdit>("lineEdit_SDK_END")->text(), QString("31"));
        // One bit of FLASH_WRPR covers four sectors. 0x4001 has bits 0 and 14 set: bit 0 is
        // sectors 0 to 3, and bit 14 is 14 * 4 = 56, so sectors 56 to 59.
        QVERIFY(find<QCheckBox>("checkBox_sec_0_3")->isChecked());
        QVERIFY(!find<QCheckBox>("checkBox_sec_4_7")->isChecked());
        QVERIFY(find<QCheckBox>("checkBox_sec_56_59")->isChecked());
        QVERIFY(scan_lines.last().endsWith("= 1"));
        QVERIFY(boxes->requests.isEmpty());
    }

    // sdc is plugged first and gets the lower device number 8:16, yet b.bin from sdb must be
    // loaded: the first device is the first by name, not by arrival or number.
    void two_devices_warn_and_use_the_first()
    {
        plug("sdc", {{"qzwriter.cnf", "[CONFIG]\r\nPROGFILE=c.bin\r\n"}, {"c.bin", "c"}});
        plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nPROGFILE=b.bin\r\n"}, {"b.bin", "bb"}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));
        QCOMPARE(
            boxes->texts(),
            QStringList{"<p style='line-height:30px'>Only supports connecting one device.</p>"});
        QCOMPARE(boxes->requests[0].title, QString("info"));
        // Only the start is compared, because these files lack the option words and a note about
        // that follows the checksum.
        QVERIFY2(status().startsWith("b.bin, 2 Bytes, cksum:0x"), qPrintable(status()));
        // The log gives the number of devices found, 2, although just one of them is used.
        QVERIFY(scan_lines.last().endsWith("= 2"));
    }

    // The configuration is changed from UART to SWD while the drive is unmounted, so the SWD
    // button can end up checked only if the file is read again on return.
    void removal_disconnects_and_return_reloads()
    {
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=UART\r\nPROGFILE=a.bin\r\n"},
                         {"a.bin", "123456789"}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));

        tree->unmount(drive);
        QTRY_COMPARE(connection(), QString("Unconnected."));
        QCOMPARE(find<QLabel>("label_Status_Connect")->styleSheet(), red_style);
        QCOMPARE(status(), QString("..."));
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
        QCOMPARE(enabled_settings(), QStringList());

        FakeDownloaderTree::write(drive + "/qzwriter.cnf",
                                  "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n" + all_words);
        tree->mount("8:16", drive); // the numbers of the first device plugged
        QTRY_COMPARE(connection(), QString("Connected."));
        // Waits once more, because the label may say connected before the configuration has been
        // loaded into the widgets.
        QTRY_VERIFY(find<QRadioButton>("radioButton_MODE_SWD")->isChecked());
        QCOMPARE(status(), QString("a.bin, 9 Bytes, cksum:0x31C3"));
        QCOMPARE(enabled_settings(), settings_widgets);
    }

    void configuration_file_wait_data()
    {
        QTest::addColumn<int>("appears_after_ms");
        QTest::addColumn<QString>("expected");
        // A negative delay means the file is never written.
        QTest::newRow("never") << -1 << "No config file.";
        QTest::newRow("during the wait") << 400 << "a.bin, 9 Bytes, cksum:0x31C3";
    }

    // A drive can show up before its configuration file does, so the window waits a while for it.
    // Without the file the device still counts as connected and the settings are enabled; only the
    // status line turns red.
    void configuration_file_wait()
    {
        QFETCH(int, appears_after_ms);
        QFETCH(QString, expected);
        const QString drive = plug("sdb", {{"a.bin", "123456789"}});
        if (appears_after_ms >= 0)
            QTimer::singleShot(appears_after_ms, [drive] {
                FakeDownloaderTree::write(drive + "/qzwriter.cnf",
                                          "[CONFIG]\r\nPROGFILE=a.bin\r\n" + all_words);
            });
        open_window();
        QTRY_COMPARE(status(), expected);
        QCOMPARE(connection(), QString("Connected."));
        QCOMPARE(enabled_settings(), settings_widgets);
        if (appears_after_ms < 0)
            QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
    }

    // Each row is the body of a configuration file and what the widgets must show for it. The
    // numbers carry a u suffix because QtTest insists that a streamed value has the column's type,
    // here quint32.
    void loading_rules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("mode"); // which radio ends up checked, "" for none
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<quint32>("optr"); // the words as the widgets give them back
        QTest::addColumn<quint32>("sdkr");
        QTest::addColumn<quint32>("wrpr");
        QTest::newRow("word with 0x")
            << QByteArray("FLASH_OPTR=0x0000BEAA\nFLASH_SDKR=0x00000205\n") << ""
            << "500000"
            << "10MHz" << 0xBEAAu << 0x205u << 0u;
        // Words are hexadecimal with or without the prefix: 205 must be read as 0x205, not as
        // decimal 205, which would be 0xCD.
        QTest::newRow("word without 0x") << QByteArray("FLASH_OPTR=BEAA\nFLASH_SDKR=205\n") << ""
                                         << "500000"
                                         << "10MHz" << 0xBEAAu << 0x205u << 0u;
        // What the widgets cannot show is lost on the way back: 0x0155BEAA returns as 0xBEAA, and
        // 0xFF0000FF returns as 0x1F, start 31 and end 0.
        QTest::newRow("reset words shown as reset")
            << QByteArray("FLASH_OPTR=0x0155BEAA\nFLASH_SDKR=0xFF0000FF\n") << ""
            << "500000"
            << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
        // Missing and unreadable words show the reset words (read back as 0xBEAA, 0x1F, 0).
        QTest::newRow("xyz takes the reset word")
            << QByteArray("FLASH_OPTR=0xBEAA\nFLASH_WRPR=xyz\n") << ""
            << "500000"
            << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
        // 1500 kHz lies between the 1MHz and 2MHz entries and must land on the lower one.
        QTest::newRow("clock 1500 is 1MHz") << QByteArray("SWD_CLOCK=1500\n") << ""
                                            << "500000"
                                            << "1MHz" << 0xBEAAu << 0x1Fu << 0u;
        // A clock of 0 and a baud rate that is not in the list are both ignored, so the starting
        // selections 10MHz and 500000 stay.
        QTest::newRow("clock 0 leaves selection")
            << QByteArray("SWD_CLOCK=0\nUART_BAUDRATE=12345\n") << ""
            << "500000"
            << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
        QTest::newRow("baud and clock") << QByteArray("UART_BAUDRATE=9600\nSWD_CLOCK=10\n") << ""
                                        << "9600"
                                        << "10kHz" << 0xBEAAu << 0x1Fu << 0u;
        // The value of MODE is case-sensitive: uart checks neither button. The key itself is not,
        // as the lower-case mode=SWD row below shows.
        QTest::newRow("mode lower case leaves buttons") << QByteArray("MODE=uart\n") << ""
                                                        << "500000"
                                                        << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
        QTest::newRow("mode UART") << QByteArray("MODE=UART\n") << "UART"
                                   << "500000"
                                   << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
        QTest::newRow("mode SWD") << QByteArray("mode=SWD\n") << "SWD"
                                  << "500000"
                                  << "10MHz" << 0xBEAAu << 0x1Fu << 0u;
    }

    void loading_rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, mode);
        QFETCH(QString, baud);
        QFETCH(QString, clock);
        QFETCH(quint32, optr);
        QFETCH(quint32, sdkr);
        QFETCH(quint32, wrpr);
        // The lines of these files end in a bare line feed, while the other tests use CR LF, so
        // both endings are covered.
        plug("sdb", {{"qzwriter.cnf", "[CONFIG]\n" + file}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));
        QCOMPARE(find<QRadioButton>("radioButton_MODE_UART")->isChecked(), mode == "UART");
        QCOMPARE(find<QRadioButton>("radioButton_MODE_SWD")->isChecked(), mode == "SWD");
        QCOMPARE(find<QComboBox>("comboBox_UART_BAUDRATE")->currentText(), baud);
        QCOMPARE(find<QComboBox>("comboBox_SWD_CLOCK")->currentText(), clock);
        // Reads the words back through the widgets instead of checking them one by one, so the
        // rows cover showing a word and rebuilding it.
        const OptionBytes shown = window->read_option_bytes();
        QCOMPARE(shown.optr, optr);
        QCOMPARE(shown.sdkr, sdkr);
        QCOMPARE(shown.wrpr, wrpr);
        // No PROGFILE in any of these files.
        QVERIFY2(status().startsWith("Program file is not exist."), qPrintable(status()));
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
    }

    // The README's own example: a file without option words must not program read
    // protection into every chip.
    void missing_words_load_as_reset_words_and_are_named()
    {
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nSWD_CLOCK=1000\r\n"}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));
        const QString line = "Program file is not exist.  FLASH_OPTR, FLASH_SDKR, FLASH_WRPR "
                             "missing: reset words loaded.";
        QCOMPARE(status(), line);
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->toolTip(), line);
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
        // The whole line is readable: the field has grown to it.
        const QStringList cut = text_fit::cut_off_texts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        QCOMPARE(find<QComboBox>("comboBox_RDP")->currentIndex(), 0);
        QCOMPARE(find<QComboBox>("comboBox_BOR_LEV")->currentIndex(), 7);
        QCOMPARE(find<QLineEdit>("lineEdit_SDK_STRT")->text(), QString("31"));

        // Apply refuses to go on without a program file, so one is chosen here to get as far as
        // writing the words.
        select_new(pc_file("a.bin", "a"));
        find<QPushButton>("pushButton_Apply")->click();
        QVERIFY(boxes->requests.last().text.contains("saved successfully"));
        const QByteArray config = FakeDownloaderTree::read(drive + "/qzwriter.cnf");
        // The words are written as the widgets give them back, not as the raw reset values. The
        // low byte 0xAA of FLASH_OPTR is the part that keeps read protection at level 0.
        QVERIFY2(config.contains("FLASH_OPTR=0x0000BEAA\r\nFLASH_SDKR=0x0000001F\r\n"
                                 "FLASH_WRPR=0x00000000\r\n"),
                 config.constData());
    }

    // A program file found and words missing or spoilt: both are said, the file first, and
    // the field grows to the whole line.
    void note_follows_the_program_file()
    {
        // FLASH_OPTR is absent while the other two are present but spoilt, so both halves of the
        // note appear. A minus sign makes a word unreadable; -1 must not turn into 0xFFFFFFFF.
        plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nPROGFILE=firmware.bin\r\nFLASH_SDKR=zz\r\n"
                                      "FLASH_WRPR=-1\r\n"},
                     {"firmware.bin", "123456789"}});
        open_window();
        QCOMPARE(status(), QString("firmware.bin, 9 Bytes, cksum:0x31C3  FLASH_OPTR missing; "
                                   "FLASH_SDKR, FLASH_WRPR unreadable: reset words loaded."));
        // Red although the program file was found: a note about the words is enough to lose the
        // green style.
        QCOMPARE(find<QLineEdit>("lineEdit_Status_File")->styleSheet(), red_style);
        const QStringList cut = text_fit::cut_off_texts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    void read_protection_is_asked_before_apply_data()
    {
        QTest::addColumn<int>("rdp_level");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("written");
        // The prepared answer is No on purpose. If the question were asked at level 0 after all,
        // No would stop the write and the row would fail.
        QTest::newRow("level 0: not asked") << 0 << QMessageBox::No << false << true;
        QTest::newRow("level 1, Yes") << 1 << QMessageBox::Yes << true << true;
        QTest::newRow("level 1, No") << 1 << QMessageBox::No << true << false;
    }

    // The file has no option words, so the window starts at level 0 and the level under test comes
    // from the combo box alone.
    void read_protection_is_asked_before_apply()
    {
        QFETCH(int, rdp_level);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, written);
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n"},
                         {"a.bin", "image"}});
        open_window();
        find<QComboBox>("comboBox_RDP")->setCurrentIndex(rdp_level);
        const auto before = drive_contents(drive);
        // The answer must be ready before the click, because the box is asked for and answered
        // while click() is still running.
        boxes->answer_with(answer);

        find<QPushButton>("pushButton_Apply")->click();
        const QString question = message_boxes::wrap(
            "RDP level 1 turns read protection on: the flash can no longer be read, and going "
            "back to level 0 erases it. Apply?");
        // Compares the text rather than just looking for a box, because a successful Apply also
        // reports with a box, even when nothing was asked.
        QCOMPARE(!boxes->requests.isEmpty() && boxes->requests[0].text == question, asked);
        if (asked) {
            QCOMPARE(boxes->requests[0].kind, message_boxes::Kind::Question);
            // With No as the default, pressing Enter without reading does not turn read protection
            // on.
            QCOMPARE(boxes->requests[0].default_button, QMessageBox::No);
        }
        QCOMPARE(drive_contents(drive) != before, written);
        // The low byte of FLASH_OPTR holds the level: 0xAA for level 0 and 0x00 for level 1. The
        // rest, 0xBE, stays the same.
        if (written)
            QVERIFY(FakeDownloaderTree::read(drive + "/qzwriter.cnf")
                        .contains(rdp_level ? "FLASH_OPTR=0x0000BE00" : "FLASH_OPTR=0x0000BEAA"));
        QVERIFY(find<QPushButton>("pushButton_Apply")->isEnabled());
    }

    void apply_refusals_leave_the_device_untouched_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("choose_file");
        QTest::addColumn<QString>("refusal");
        // The file names an image that is not on the drive. The mode is set, so the program file
        // is the one thing that can be refused.
        QTest::newRow("no program file")
            << QByteArray("[CONFIG]\r\nMODE=SWD\r\nPROGFILE=gone.bin\r\n") << false
            << "<p style='line-height:30px'>Please select a program file(*.bin).</p>";
        // Here an image has been chosen and only the mode is missing. Comparing the whole drive
        // shows that the image is not copied before the mode is checked.
        QTest::newRow("no mode") << QByteArray("[CONFIG]\r\nPROGFILE=a.bin\r\n") << true
                                 << "<p style='line-height:30px'>Please select download mode.</p>";
    }

    void apply_refusals_leave_the_device_untouched()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, choose_file);
        QFETCH(QString, refusal);
        const QString drive = plug("sdb", {{"qzwriter.cnf", file}, {"a.bin", "image"}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));
        if (choose_file)
            select_new(pc_file("new.bin", "new image"));
        const auto before = drive_contents(drive);

        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts(), QStringList{refusal});
        QCOMPARE(drive_contents(drive), before);
        QVERIFY(find<QPushButton>("pushButton_Apply")->isEnabled());
    }

    // Follows one window through three Applies: a first image, a differently named one, and the
    // same file with new bytes.
    void apply_copies_new_images_and_records_them_last()
    {
        const QString drive = plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\n"}});
        open_window();
        QCOMPARE(status(), QString("Program file is not exist.  FLASH_OPTR, FLASH_SDKR, "
                                   "FLASH_WRPR missing: reset words loaded."));

        // The drive gets a short 8.3 name: my_project has more than eight characters, so it
        // becomes its first six plus ~1. firmware has exactly eight and keeps its name further
        // down.
        select_new(pc_file("my_project.bin", "123456789"));
        QCOMPARE(status(), QString("my_pro~1.bin, 9 Bytes, cksum:0x31C3"));
        QVERIFY(find<QPushButton>("pushButton_SelectNew")->isEnabled());
        find<QRadioButton>("radioButton_MODE_UART")->setChecked(true);
        find<QComboBox>("comboBox_UART_BAUDRATE")->setCurrentText("115200");
        find<QComboBox>("comboBox_SWD_CLOCK")->setCurrentText("500kHz");
        find<QCheckBox>("checkBox_sec_28_31")->setChecked(true);
        // Reset clears the sector box. Mode, baud rate and clock were set before it and still
        // reach the file below, so Reset must leave those alone.
        find<QPushButton>("pushButton_Reset")->click();
        QVERIFY(!find<QCheckBox>("checkBox_sec_28_31")->isChecked());

        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(
            boxes->texts(),
            QStringList{
                "<p style='line-height:30px'>Downloader settings are saved successfully.</p>"});
        QCOMPARE(FakeDownloaderTree::read(drive + "/my_pro~1.bin"), QByteArray("123456789"));
        // MODE keeps its place in the file while keys that were not there are added after it.
        // PROGFILE comes last because it is recorded after the image has been copied.
        QCOMPARE(
            FakeDownloaderTree::read(drive + "/qzwriter.cnf"),
            QByteArray("[CONFIG]\r\nMODE=UART\r\nFLASH_OPTR=0x0000BEAA\r\nFLASH_SDKR=0x0000001F\r\n"
                       "FLASH_WRPR=0x00000000\r\nUART_BAUDRATE=115200\r\nSWD_CLOCK=500\r\n"
                       "PROGFILE=my_pro~1.bin\r\n"));
        QCOMPARE(status(), QString("my_pro~1.bin, 9 Bytes, cksum:0x31C3"));
        QVERIFY(find<QPushButton>("pushButton_Apply")->isEnabled());

        // A differently named image replaces the recorded one, which goes.
        select_new(pc_file("firmware.bin", "abc"));
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts().size(), 2);
        // entryList() sorts by name by default, so the expected list can be written in a fixed
        // order.
        QCOMPARE(QDir(drive).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"firmware.bin", "qzwriter.cnf"}));
        QCOMPARE(FakeDownloaderTree::read(drive + "/firmware.bin"), QByteArray("abc"));
        QVERIFY(FakeDownloaderTree::read(drive + "/qzwriter.cnf")
                    .endsWith("PROGFILE=firmware.bin\r\n"));

        // The same image again replaces itself and is not deleted.
        pc_file("firmware.bin", "abcd");
        // The file is not chosen again: the choice outlives an Apply, and the bytes are read at
        // the time of the click, so the new abcd arrives and not the earlier abc.
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts().size(), 3);
        QCOMPARE(FakeDownloaderTree::read(drive + "/firmware.bin"), QByteArray("abcd"));
        QCOMPARE(QDir(drive).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"firmware.bin", "qzwriter.cnf"}));
    }

    void apply_without_new_image_rewrites_keys_only()
    {
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n"},
                         {"a.bin", "123456789"}});
        open_window();
        // Puts a wrong text in the status field, so the check after Apply proves that the line was
        // built anew and not just left standing.
        find<QLineEdit>("lineEdit_Status_File")->setText("stale");
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(
            boxes->texts(),
            QStringList{
                "<p style='line-height:30px'>Downloader settings are saved successfully.</p>"});
        QCOMPARE(status(), QString("a.bin, 9 Bytes, cksum:0x31C3"));
        QCOMPARE(FakeDownloaderTree::read(drive + "/a.bin"), QByteArray("123456789"));
        QVERIFY(FakeDownloaderTree::read(drive + "/qzwriter.cnf")
                    .startsWith("[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n"));
    }

    // Shows the order Apply works in: settings first, then the image, then PROGFILE. When the copy
    // fails, the new mode is already in the file, but the recorded name still points to the old
    // image, which is still there.
    void failed_copy_keeps_old_image_and_record()
    {
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=old.bin\r\n"},
                         {"old.bin", "old image"}});
        // A folder where the new image should go: no copy can land there, not even as root.
        QDir().mkpath(drive + "/firmware.bin");
        open_window();
        select_new(pc_file("firmware.bin", "new image"));
        find<QRadioButton>("radioButton_MODE_UART")->setChecked(true);

        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts(),
                 QStringList{"<p style='line-height:30px'>Write new program file error.</p>"});
        QCOMPARE(FakeDownloaderTree::read(drive + "/old.bin"), QByteArray("old image"));
        const QByteArray config = FakeDownloaderTree::read(drive + "/qzwriter.cnf");
        QVERIFY(config.startsWith("[CONFIG]\r\nMODE=UART\r\nPROGFILE=old.bin\r\n"));
        QVERIFY(config.contains("FLASH_OPTR="));
        // The firmware.bin listed is the folder made above. Nothing else has appeared, so the
        // failed copy left no partial file behind.
        QCOMPARE(QDir(drive).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"firmware.bin", "old.bin", "qzwriter.cnf"}));
        QVERIFY(find<QPushButton>("pushButton_Apply")->isEnabled());
    }

    // A scan that cannot read a device must not be taken for one that found nothing. The
    // downloader is unmounted at the same time, so a scan that simply skipped the bad entry would
    // show Unconnected.
    void failed_scan_keeps_the_window_as_it_is()
    {
        const QString drive =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nPROGFILE=a.bin\r\n"}, {"a.bin", "a"}});
        open_window();
        QCOMPARE(connection(), QString("Connected."));
        const int lines = scan_lines.size();

        tree->add_device("sdc", "Generic ", "Card Reader", "8:200");
        tree->spoil_vendor("sdc");
        tree->mount("8:200", tree->make_drive_folder("sdc"));
        tree->unmount(drive);
        // Called directly instead of waiting for the window's own check, so the result can be
        // compared at once. A failed scan also logs no line, hence the unchanged count.
        window->check_downloader();
        QCOMPARE(connection(), QString("Connected."));
        QCOMPARE(enabled_settings(), settings_widgets);
        QCOMPARE(scan_lines.size(), lines);
    }

    // A choice made for one device is not applied to the next one, nor to the same one
    // plugged again; nor is the image name recorded from an earlier device.
    void a_plugged_drive_starts_without_a_pending_choice()
    {
        const QString a =
            plug("sdb", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=a.bin\r\n"},
                         {"a.bin", "image of A"}});
        open_window();
        select_new(pc_file("chosen.bin", "chosen for A"));
        tree->unmount(a);
        // The removal has to be noticed before the next drive appears, otherwise the window could
        // see one device replaced by another without ever being unconnected.
        QTRY_COMPARE(connection(), QString("Unconnected."));

        // Taken before plug(), which moves next_minor on. The same numbers are needed again to
        // mount this drive a second time.
        const QByteArray b_numbers = "8:" + QByteArray::number(next_minor);
        const QString b =
            plug("sdc", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=b.bin\r\n"},
                         {"b.bin", "image of B"}});
        QTRY_COMPARE(connection(), QString("Connected."));
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(
            boxes->texts(),
            QStringList{
                "<p style='line-height:30px'>Downloader settings are saved successfully.</p>"});
        QCOMPARE(QDir(b).entryList(QDir::Files), (QStringList{"b.bin", "qzwriter.cnf"}));
        QCOMPARE(FakeDownloaderTree::read(b + "/b.bin"), QByteArray("image of B"));
        QVERIFY(FakeDownloaderTree::read(b + "/qzwriter.cnf").contains("PROGFILE=b.bin\r\n"));

        // Chosen but never applied: the same drive is taken out and put back, and the choice must
        // be gone just as it is with another drive.
        select_new(pc_file("chosen.bin", "chosen for B"));
        tree->unmount(b);
        QTRY_COMPARE(connection(), QString("Unconnected."));
        tree->mount(b_numbers, b);
        QTRY_COMPARE(connection(), QString("Connected."));
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts().size(), 2);
        QCOMPARE(QDir(b).entryList(QDir::Files), (QStringList{"b.bin", "qzwriter.cnf"}));
        QCOMPARE(FakeDownloaderTree::read(b + "/b.bin"), QByteArray("image of B"));

        tree->unmount(b);
        QTRY_COMPARE(connection(), QString("Unconnected."));
        // This configuration names no image. If b.bin or the chosen file were still remembered,
        // Apply would go ahead instead of asking for a program file.
        const QString c = plug("sdd", {{"qzwriter.cnf", "[CONFIG]\r\nMODE=SWD\r\n"}});
        QTRY_COMPARE(connection(), QString("Connected."));
        const auto before = drive_contents(c);
        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts().last(),
                 QString("<p style='line-height:30px'>Please select a program file(*.bin).</p>"));
        QCOMPARE(drive_contents(c), before);
    }

    // Apply onto a full drive: the error box, never the success box; the old image stays and
    // stays named, and nothing half written is left on the drive.
    void apply_onto_a_full_drive_keeps_the_old_image_data()
    {
        QTest::addColumn<int>("free_pages");
        QTest::addColumn<int>("image_size");
        QTest::addColumn<bool>("keys_written");
        // With 4096-byte pages a 3000-byte image would fit in one page, but none is free, so even
        // the configuration cannot be rewritten.
        QTest::newRow("no room at all") << 0 << 3000 << false;
        // One page is enough for the short configuration file, but 9000 bytes need three, so the
        // settings are saved and the image copy fails.
        QTest::newRow("room for the keys, not the image") << 1 << 9000 << true;
    }

    void apply_onto_a_full_drive_keeps_the_old_image()
    {
        QFETCH(int, free_pages);
        QFETCH(int, image_size);
        QFETCH(bool, keys_written);
        SmallTmpfs disk;
        // Where the small file system cannot be set up, the test is skipped with the reason
        // instead of failing.
        if (!disk.ready())
            QSKIP(qPrintable(disk.why_not()));
        QDir(disk.path()).mkdir("drive");
        const QString drive = disk.file_path("drive");
        const QByteArray config = "[CONFIG]\r\nMODE=SWD\r\nPROGFILE=old.bin\r\n";
        FakeDownloaderTree::write(drive + "/qzwriter.cnf", config);
        FakeDownloaderTree::write(drive + "/old.bin", "old image");
        // The device is added by hand because plug() would put the drive folder in the fake tree,
        // where space is not limited.
        tree->add_device("sdb", "Kelvory ", "Downloader      ", "8:16");
        tree->mount("8:16", drive);
        open_window();
        QVERIFY(status().startsWith("old.bin, 9 Bytes, cksum:0x"));
        select_new(pc_file("firmware.bin", QByteArray(image_size, 'n')));
        find<QRadioButton>("radioButton_MODE_UART")->setChecked(true);
        // Filled last, since the files and the window's first load need the drive in its normal
        // state. The chosen image lies in the fake tree and takes no room here.
        QVERIFY(disk.fill(free_pages));

        find<QPushButton>("pushButton_Apply")->click();
        QCOMPARE(boxes->texts(),
                 QStringList{"<p style='line-height:30px'>Write new program file error.</p>"});
        QCOMPARE(FakeDownloaderTree::read(drive + "/old.bin"), QByteArray("old image"));
        const QByteArray written = FakeDownloaderTree::read(drive + "/qzwriter.cnf");
        // With no free page the old configuration must survive byte for byte; a file emptied
        // before a failed write would not pass. With one page the new mode is in, but PROGFILE
        // still names the old image.
        if (keys_written)
            QVERIFY(written.startsWith("[CONFIG]\r\nMODE=UART\r\nPROGFILE=old.bin\r\n"));
        else
            QCOMPARE(written, config);
        QCOMPARE(QDir(drive).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"old.bin", "qzwriter.cnf"}));
        QVERIFY(find<QPushButton>("pushButton_Apply")->isEnabled());
    }

    // Opens the window through the main window's menu action, unlike the other tests, to check the
    // size and the flags it is given there.
    void main_window_opens_a_modal_window_that_cancel_deletes()
    {
        WindowDriver w(WindowDriver::Server::None);
        w.window().show();
        w.trigger("actionOffline_Downloader");
        // Stored in the fixture's guarded pointer, so find() works on it and its deletion can be
        // seen.
        window = w.window().findChild<DownloaderWidget *>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // At least its form size, larger where the fonts need it, and never below its layout.
        QVERIFY(window->width() >= 788 && window->height() >= 671);
        QCOMPARE(window->minimumSize(), window->minimumSizeHint());
        // The window must be able to grow, so its size is not fixed.
        QVERIFY(window->maximumWidth() > window->width());
        QCOMPARE(window->windowModality(), Qt::WindowModal);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(window->windowFlags() & Qt::Dialog);
        QTRY_COMPARE(scan_lines.size(), 1);

        find<QPushButton>("pushButton_Cancel")->click();
        // Delete-on-close deletes through the event loop and not inside the click, so the test has
        // to wait for the pointer to turn null.
        QTRY_VERIFY(window.isNull());
    }
};

// Makes a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestDownloaderWidget)
#include "test_downloader_widget.moc"
