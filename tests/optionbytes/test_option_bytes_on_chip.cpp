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

namespace {

constexpr int server_timeout_ms = 20000;

const QString ok_box = message_boxes::wrap("Write Option Bytes OK.");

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

// One session on a fresh simulated chip of its own.
class Session {
public:
    Session()
    {
        qputenv("QZSIM_STATE", QFile::encodeName(state_dir.filePath("chip.state")));
        window.show();
    }
    ~Session()
    {
        if (window.openocd_thread) {
            action("actionDisconnect")->trigger();
            // The worker must be gone before the window is, or its end signal has no receiver.
            if (!QTest::qWaitFor([this] { return window.openocd_thread == nullptr; }, 10000))
                qWarning("debug server did not end after Disconnect");
        }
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

    QTemporaryDir state_dir;
    MainWindow window;
};

void check_box(OptionBytesWidget *editor, int group)
{
    editor->findChild<QCheckBox *>(wrp_check_box_name(group))->setChecked(true);
}

} // namespace

class TestOptionBytesOnChip : public QObject {
    Q_OBJECT

private slots:
    void editor_opens_with_the_chip_words();
    void apply_after_reset_writes_the_reset_fields();
    void closing_while_waiting_stops_the_poll();
    void replies_of_other_shapes_open_nothing();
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

QTEST_MAIN(TestOptionBytesOnChip)
#include "test_option_bytes_on_chip.moc"
