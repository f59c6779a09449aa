// The option-byte editor against the simulated chip behind the real debug-server stand-in:
// the tool connects through its own action, and every check goes through the real channel.
#include "app/mainwindow.h"
#include "optionbytes/option_byte_widgets.h"
#include "optionbytes/option_bytes_widget.h"
#include "session/ctelnet.h"
#include "support/message_box_recorder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <functional>

namespace {

constexpr int server_timeout_ms = 20000;

const QString ok_box = message_boxes::wrap("Write Option Bytes OK.");
const QString error_box = message_boxes::wrap("Write Option Bytes ERROR.");

void run_events_for(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
}

// One connected session on a fresh simulated chip of its own; extra QZSIM_* switches are
// set for the server it starts.
class Session {
public:
    explicit Session(const QMap<QByteArray, QByteArray> &switches = {}) : switches(switches)
    {
        qputenv("QZSIM_STATE", QFile::encodeName(state_dir.filePath("chip.state")));
        for (auto it = switches.cbegin(); it != switches.cend(); ++it)
            qputenv(it.key().constData(), it.value());
        window.show();
    }
    ~Session()
    {
        if (window.openocd_thread) {
            action("actionDisconnect")->trigger();
            QTest::qWaitFor([this] { return window.openocd_thread == nullptr; }, 10000);
        }
        for (auto it = switches.cbegin(); it != switches.cend(); ++it)
            qunsetenv(it.key().constData());
        qunsetenv("QZSIM_STATE");
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool connect()
    {
        action("actionConnect")->trigger();
        return QTest::qWaitFor([this] { return window.connected; }, server_timeout_ms);
    }
    QAction *action(const char *name) { return window.findChild<QAction *>(name); }
    QString log() const
    {
        return window.findChild<QTextBrowser *>("textBrowserLog")->toPlainText();
    }

    // Option Bytes, and the editor that the chip's reply opens.
    OptionBytesWidget *open_editor()
    {
        const int before = window.findChildren<OptionBytesWidget *>().size();
        action("actionOption_Bytes")->trigger();
        if (!QTest::qWaitFor(
                [&] { return window.findChildren<OptionBytesWidget *>().size() > before; },
                server_timeout_ms))
            return nullptr;
        return window.findChildren<OptionBytesWidget *>().last();
    }

    // Reset, `edit`, Apply; returns the box that ends the wait.
    QString write_option_bytes(MessageBoxRecorder &boxes,
                               const std::function<void(OptionBytesWidget *)> &edit = {})
    {
        OptionBytesWidget *editor = open_editor();
        if (!editor)
            return QStringLiteral("no editor");
        editor->findChild<QPushButton *>("pushButton_Reset")->click();
        if (edit)
            edit(editor);
        const int before = boxes.requests.size();
        editor->findChild<QPushButton *>("pushButton_Apply")->click();
        if (!QTest::qWaitFor([&] { return boxes.requests.size() > before; }, server_timeout_ms))
            return QStringLiteral("no box");
        run_events_for(100); // let a closed editor go
        return boxes.requests.last().text;
    }

    bool program(const QByteArray &image)
    {
        QFile file(state_dir.filePath("image.bin"));
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return false;
        file.close();
        window.load_file(file.fileName());
        action("actionProgram")->trigger();
        return QTest::qWaitFor(
            [&] { return log().contains("Programming Failed") || log().contains("Verified OK"); },
            server_timeout_ms);
    }

    // Reads `size` flash bytes at the start of flash; the bytes, or nothing when the read
    // brought none back within a few seconds.
    QByteArray read_flash(int size)
    {
        window.findChild<QLineEdit *>("lineEditAddress")->setText("0x08000000");
        window.findChild<QLineEdit *>("lineEditSize")->setText(QString::number(size));
        window.findChild<QPushButton *>("pushButtonRead")->click();
        QTest::qWaitFor([&] { return window.device_bytes.size() >= size; }, 5000);
        return window.device_bytes;
    }

    QTemporaryDir state_dir;
    QMap<QByteArray, QByteArray> switches;
    MainWindow window;
};

void check_box(OptionBytesWidget *editor, int group)
{
    editor->findChild<QCheckBox *>(wrp_check_box_name(group))->setChecked(true);
}

void set_rdp_level(OptionBytesWidget *editor, int level)
{
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(level);
}

QByteArray test_image(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 7 + 1);
    return image;
}

} // namespace

class TestOptionBytesOnChip : public QObject {
    Q_OBJECT

private slots:
    void editor_opens_with_the_chip_words();
    void apply_after_reset_writes_the_reset_fields();
    void refused_write_keeps_the_editor();
    void closing_while_waiting_stops_the_poll();
    void replies_of_other_shapes_open_nothing();
    void write_protection_makes_program_fail();
    void read_protection_and_its_removal();
};

void TestOptionBytesOnChip::editor_opens_with_the_chip_words()
{
    Session session;
    QVERIFY(session.connect());
    OptionBytesWidget *editor = session.open_editor();
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
    QCOMPARE(session.window.telnet->current_command(),
             QStringLiteral("qz32f030 options_read 0\r\n"));
}

void TestOptionBytesOnChip::apply_after_reset_writes_the_reset_fields()
{
    Session session;
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    OptionBytesWidget *editor = session.open_editor();
    QVERIFY(editor);
    QPointer<OptionBytesWidget> watched = editor;
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(3);
    check_box(editor, 14);
    editor->findChild<QPushButton *>("pushButton_Reset")->click();
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    QCOMPARE(session.window.telnet->current_command(),
             QStringLiteral("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,"
                            "FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000000\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList{ok_box}, server_timeout_ms);
    QTRY_VERIFY(!watched);

    // The chip now holds the written words, not its factory ones.
    editor = session.open_editor();
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) ==
            decode_option_bytes({0x0000BEAA, 0x0000001F, 0x00000000}));
    QCOMPARE(editor->findChild<QComboBox *>("comboBox_BOR_LEV")->currentIndex(), 7);
}

void TestOptionBytesOnChip::refused_write_keeps_the_editor()
{
    Session session({{"QZSIM_REFUSE_OPTIONS_WRITE", "1"}});
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    OptionBytesWidget *editor = session.open_editor();
    QVERIFY(editor);
    QPointer<OptionBytesWidget> watched = editor;
    check_box(editor, 2);
    auto *apply = editor->findChild<QPushButton *>("pushButton_Apply");
    apply->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList{error_box}, server_timeout_ms);
    run_events_for(700);
    QVERIFY(watched && watched->isVisible());
    QVERIFY(apply->isEnabled());
    QVERIFY(editor->findChild<QCheckBox *>(wrp_check_box_name(2))->isChecked());
    QCOMPARE(boxes.requests.size(), 1);
}

void TestOptionBytesOnChip::closing_while_waiting_stops_the_poll()
{
    Session session;
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    QPointer<OptionBytesWidget> editor = session.open_editor();
    QVERIFY(editor);
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    editor->close(); // before the server's verdict can be seen by a tick
    QTRY_COMPARE_WITH_TIMEOUT(session.window.options_write_result, 1, server_timeout_ms);
    run_events_for(1200);
    QVERIFY(!editor);
    QVERIFY(boxes.requests.isEmpty());
}

// Through the session's own wiring of the channel to the main window.
void TestOptionBytesOnChip::replies_of_other_shapes_open_nothing()
{
    Session session;
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    emit session.window.telnet->options_read("FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF");
    emit session.window.telnet->options_read(
        "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000,FLASH_X=0x0");
    run_events_for(300);
    QVERIFY(session.window.findChildren<OptionBytesWidget *>().isEmpty());
    QVERIFY(boxes.requests.isEmpty());
    // The wiring itself works: a three-piece reply does open an editor.
    emit session.window.telnet->options_read(
        "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000");
    QCOMPARE(session.window.findChildren<OptionBytesWidget *>().size(), 1);
}

void TestOptionBytesOnChip::write_protection_makes_program_fail()
{
    Session session;
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    QVERIFY(session.program(test_image(300)));
    QVERIFY2(!session.log().contains("Programming Failed"), qPrintable(session.log()));

    QCOMPARE(session.write_option_bytes(boxes, [](OptionBytesWidget *e) { check_box(e, 0); }),
             ok_box);
    QVERIFY(session.program(test_image(200)));
    QVERIFY2(session.log().contains("Programming Failed"), qPrintable(session.log()));
}

void TestOptionBytesOnChip::read_protection_and_its_removal()
{
    Session session;
    MessageBoxRecorder boxes;
    QVERIFY(session.connect());
    const QByteArray image = test_image(256);
    QVERIFY(session.program(image));
    QCOMPARE(session.read_flash(256), image);

    QCOMPARE(session.write_option_bytes(boxes, [](OptionBytesWidget *e) { set_rdp_level(e, 1); }),
             ok_box);
    QVERIFY(session.read_flash(256).isEmpty()); // the chip answers with a failure, no bytes

    QCOMPARE(session.write_option_bytes(boxes), ok_box); // Reset is level 0
    QCOMPARE(session.read_flash(256), QByteArray(256, '\xFF'));
}

QTEST_MAIN(TestOptionBytesOnChip)
#include "test_option_bytes_on_chip.moc"
