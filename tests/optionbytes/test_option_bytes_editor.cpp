// The editor and the main window's option-byte slots, with a channel that is not connected:
// what the tool hands to the channel is its current command.
#include "app/mainwindow.h"
#include "optionbytes/option_byte_widgets.h"
#include "optionbytes/option_bytes_widget.h"
#include "session/ctelnet.h"
#include "support/message_box_recorder.h"
#include "support/run_events.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

Q_DECLARE_METATYPE(OptionBytes)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

const QString factory_reply =
    QStringLiteral("FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000");
const QString reset_write_line =
    QStringLiteral("qz32f030 options_write 0 "
                   "FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000000\r\n");

// A main window whose channel exists but is not connected.
struct Fixture {
    MainWindow window;
    CTelnet channel{nullptr};
    Fixture()
    {
        window.telnet = &channel;
        window.connected = true;
    }
    ~Fixture() { window.telnet = nullptr; }

    OptionBytesWidget *editor() const { return window.findChild<OptionBytesWidget *>(); }
    QList<OptionBytesWidget *> editors() const
    {
        return window.findChildren<OptionBytesWidget *>();
    }
    OptionBytesWidget *open(const QString &reply = factory_reply)
    {
        window.on_options_read(reply);
        return editor();
    }
    static QPushButton *button(OptionBytesWidget *editor, const char *name)
    {
        return editor->findChild<QPushButton *>(name);
    }
    QString log() const
    {
        return window.findChild<QTextBrowser *>("textBrowserLog")->toPlainText();
    }
    QString log_html() const
    {
        return window.findChild<QTextBrowser *>("textBrowserLog")->toHtml();
    }
};

} // namespace

class TestOptionBytesEditor : public QObject {
    Q_OBJECT

private slots:
    void action_needs_a_connection();
    void read_reply_data();
    void read_reply();
    void editor_is_a_modal_secondary_window();
    void apply_sends_the_encoded_fields_data();
    void apply_sends_the_encoded_fields();
    void write_verdict_data();
    void write_verdict();
    void closing_while_waiting_stops_the_poll();
    void cancel_sends_nothing();
    void apply_without_a_channel_warns_and_sends_nothing();
    void protection_changes_are_asked_data();
    void protection_changes_are_asked();
    void channel_gone_while_asked_sends_nothing();
};

void TestOptionBytesEditor::action_needs_a_connection()
{
    Fixture f;
    MessageBoxRecorder boxes;
    f.window.connected = false;
    f.window.on_actionOption_Bytes_triggered();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    QVERIFY(f.channel.current_command().isEmpty());

    // Connected but with no server worker: nothing at all.
    f.window.connected = true;
    f.window.on_actionOption_Bytes_triggered();
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(f.channel.current_command().isEmpty());
    QVERIFY(f.editors().isEmpty());
}

void TestOptionBytesEditor::read_reply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<OptionBytes>("shown");
    QTest::addColumn<QStringList>("logged"); // red lines, one per word the reply lacks

    QTest::newRow("labelled words") << factory_reply << true << option_bytes_reset << QStringList();
    QTest::newRow("bare hex") << "FLASH_OPTR=0155BEAA,FLASH_SDKR=FF0000FF,FLASH_WRPR=00000000"
                              << true << option_bytes_reset << QStringList();
    QTest::newRow("blank after each comma")
        << "FLASH_OPTR=0x0155BEAA, FLASH_SDKR=0xFF0000FF, FLASH_WRPR=0x00000000" << true
        << option_bytes_reset << QStringList();
    QTest::newRow("unreadable OPTR shows its reset word, not level 1")
        << "FLASH_OPTR=0xG,FLASH_SDKR=0x00001F05,FLASH_WRPR=0x00000003" << true
        << OptionBytes{0x0155BEAA, 0x1F05, 3}
        << QStringList{"FLASH_OPTR unreadable in the chip's reply: its reset word 0x0155BEAA is "
                       "shown"};
    QTest::newRow("words not carried")
        << "FLASH_OPTR=0x0000BEAA,FLASH_SDKR=,FLASH_WRPR" << true
        << OptionBytes{0x0000BEAA, 0xFF0000FF, 0}
        << QStringList{"FLASH_SDKR unreadable in the chip's reply: its reset word 0xFF0000FF is "
                       "shown",
                       "FLASH_WRPR unreadable in the chip's reply: its reset word 0x00000000 is "
                       "shown"};
    QTest::newRow("two pieces") << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF" << false
                                << OptionBytes{} << QStringList();
    QTest::newRow("four pieces") << factory_reply + ",FLASH_X=0x1" << false << OptionBytes{}
                                 << QStringList();
    QTest::newRow("echoed command") << "qz32f030 0" << false << OptionBytes{} << QStringList();
}

void TestOptionBytesEditor::read_reply()
{
    QFETCH(QString, reply);
    QFETCH(bool, opens);
    QFETCH(OptionBytes, shown);
    QFETCH(QStringList, logged);
    Fixture f;
    MessageBoxRecorder boxes;
    OptionBytesWidget *editor = f.open(reply);
    QVERIFY(boxes.requests.isEmpty());
    QCOMPARE(editor != nullptr, opens);
    QStringList log_lines = f.log().split('\n', Qt::SkipEmptyParts);
    for (QString &line : log_lines)
        line = line.section(' ', 2); // without the time stamp
    QCOMPARE(log_lines, logged);
    if (!logged.isEmpty())
        QCOMPARE(f.log_html().count(QStringLiteral("color:#ff0000")), logged.size());
    if (!editor)
        return;
    QVERIFY(editor->isVisible());
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(shown));

    // What Reset shows: the factory words, whatever was read.
    Fixture::button(editor, "pushButton_Reset")->click();
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
    QVERIFY(f.channel.current_command().isEmpty());
}

void TestOptionBytesEditor::editor_is_a_modal_secondary_window()
{
    Fixture f;
    OptionBytesWidget *editor = f.open();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Option Bytes"));
    QVERIFY(editor->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(editor->testAttribute(Qt::WA_ShowModal));
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(editor->windowFlags() & (Qt::Dialog | Qt::WindowCloseButtonHint),
             Qt::Dialog | Qt::WindowCloseButtonHint);
    QVERIFY(!(editor->windowFlags() & Qt::WindowMinMaxButtonsHint));
    // At least its form size, larger where the fonts need it, and never below its layout.
    QVERIFY(editor->width() >= 721 && editor->height() >= 525);
    QCOMPARE(editor->minimumSize(), editor->minimumSizeHint());
    QVERIFY(editor->maximumWidth() > editor->width());

    // A second reply makes a second editor rather than refilling the first.
    f.open();
    QCOMPARE(f.editors().size(), 2);
}

void TestOptionBytesEditor::apply_sends_the_encoded_fields_data()
{
    QTest::addColumn<QString>("rdp_text");
    QTest::addColumn<QString>("start_text");
    QTest::addColumn<QString>("line");

    QTest::newRow("after Reset") << QString() << QString() << reset_write_line;
    QTest::newRow("RDP level 1") << QString::fromUtf8("level 1,读保护有效") << QString()
                                 << QStringLiteral(
                                        "qz32f030 options_write 0 FLASH_OPTR=0x0000BE00,"
                                        "FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000000\r\n");
    QTest::newRow("start 40") << QString() << "40"
                              << QStringLiteral("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,"
                                                "FLASH_SDKR=0x00000028,FLASH_WRPR=0x00000000\r\n");
    QTest::newRow("start with letters")
        << QString() << "1a"
        << QStringLiteral("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,"
                          "FLASH_SDKR=0x00000000,FLASH_WRPR=0x00000000\r\n");
}

void TestOptionBytesEditor::apply_sends_the_encoded_fields()
{
    QFETCH(QString, rdp_text);
    QFETCH(QString, start_text);
    QFETCH(QString, line);
    Fixture f;
    MessageBoxRecorder boxes(QMessageBox::Yes);
    // Read words with bits no widget shows: they must not come back.
    OptionBytesWidget *editor = f.open("FLASH_OPTR=0xFFFFFF55,FLASH_SDKR=0xFFFFFFFF,"
                                       "FLASH_WRPR=0xFFFFFFFF");
    QVERIFY(editor);
    Fixture::button(editor, "pushButton_Reset")->click();
    if (!rdp_text.isEmpty())
        editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentText(rdp_text);
    if (!start_text.isNull())
        editor->findChild<QLineEdit *>("lineEdit_SDK_STRT")->setText(start_text);
    f.window.options_write_result = 2; // left from an earlier write
    Fixture::button(editor, "pushButton_Apply")->click();
    QCOMPARE(f.channel.current_command(), line);
    QCOMPARE(f.window.options_write_result, 0);
    QVERIFY(!Fixture::button(editor, "pushButton_Apply")->isEnabled());
}

void TestOptionBytesEditor::write_verdict_data()
{
    QTest::addColumn<QString>("reply_line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("box");

    QTest::newRow("ok") << "options_write ok" << 1 << "Write Option Bytes OK.";
    QTest::newRow("error") << "options_write error" << 2 << "Write Option Bytes ERROR.";
    QTest::newRow("both counts as ok")
        << "options_write error options_write ok" << 1 << "Write Option Bytes OK.";
    QTest::newRow("neither keeps waiting") << "options_write OK" << 0 << QString();
}

void TestOptionBytesEditor::write_verdict()
{
    QFETCH(QString, reply_line);
    QFETCH(int, result);
    QFETCH(QString, box);
    Fixture f;
    MessageBoxRecorder boxes;
    QPointer<OptionBytesWidget> editor = f.open();
    QVERIFY(editor);
    editor->findChild<QLineEdit *>("lineEdit_SDK_END")->setText("9");
    QPushButton *apply = Fixture::button(editor, "pushButton_Apply");
    apply->click();
    run_events_for(600); // a tick with no verdict yet changes nothing
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(!apply->isEnabled());

    f.window.on_options_write(reply_line);
    QCOMPARE(f.window.options_write_result, result);
    if (box.isEmpty()) {
        run_events_for(1200);
        QVERIFY(boxes.requests.isEmpty());
        QVERIFY(editor && editor->isVisible());
        QVERIFY(!apply->isEnabled());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList{message_boxes::wrap(box)}, 2000);
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Info);
    if (result == 1) {
        QTRY_VERIFY(!editor);
    } else {
        run_events_for(700); // the poll has stopped: no second box
        QCOMPARE(boxes.requests.size(), 1);
        QVERIFY(editor && editor->isVisible());
        QVERIFY(apply->isEnabled());
        QCOMPARE(editor->findChild<QLineEdit *>("lineEdit_SDK_END")->text(), QStringLiteral("9"));
    }
}

void TestOptionBytesEditor::closing_while_waiting_stops_the_poll()
{
    for (const char *way : {"Cancel", "close"}) {
        Fixture f;
        MessageBoxRecorder boxes;
        QPointer<OptionBytesWidget> editor = f.open();
        QVERIFY(editor);
        Fixture::button(editor, "pushButton_Apply")->click();
        if (qstrcmp(way, "Cancel") == 0)
            Fixture::button(editor, "pushButton_Cancel")->click();
        else
            editor->close();
        // The verdict arrives before the deferred deletion has run.
        f.window.on_options_write("options_write ok");
        run_events_for(1200);
        QVERIFY2(boxes.requests.isEmpty(), way);
        QVERIFY2(!editor, way);
        QCOMPARE(f.window.options_write_result, 1);
    }
}

void TestOptionBytesEditor::cancel_sends_nothing()
{
    Fixture f;
    QPointer<OptionBytesWidget> editor = f.open();
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(2);
    Fixture::button(editor, "pushButton_Cancel")->click();
    QTRY_VERIFY(!editor);
    QVERIFY(f.channel.current_command().isEmpty());
}

void TestOptionBytesEditor::apply_without_a_channel_warns_and_sends_nothing()
{
    Fixture f;
    MessageBoxRecorder boxes;
    QPointer<OptionBytesWidget> editor = f.open();
    f.window.telnet = nullptr; // the server ended while the editor was open
    f.window.options_write_result = 1;
    QPushButton *apply = Fixture::button(editor, "pushButton_Apply");
    apply->click();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    QVERIFY(apply->isEnabled());
    run_events_for(700); // no poll was started, so the stale result shows nothing
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(editor);
    QVERIFY(f.channel.current_command().isEmpty());
}

void TestOptionBytesEditor::protection_changes_are_asked_data()
{
    QTest::addColumn<QString>("reply");     // what the chip holds
    QTest::addColumn<int>("written_level"); // RDP chosen before Apply
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<bool>("sent");

    const QString level_0 = factory_reply;
    const QString level_1 = "FLASH_OPTR=0x0155BE00,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000";
    const QString unreadable = "FLASH_OPTR=?,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000";
    const QString protect = "RDP level 1 turns read protection on: the flash can no longer be "
                            "read, and going back to level 0 erases it. Apply?";
    const QString erase = "Going from RDP level 1 to level 0 erases the whole flash. Apply?";
    QTest::newRow("level 0 kept: nothing asked")
        << level_0 << 0 << QMessageBox::No << QString() << true;
    QTest::newRow("0 to 1, Yes") << level_0 << 1 << QMessageBox::Yes << protect << true;
    QTest::newRow("0 to 1, No") << level_0 << 1 << QMessageBox::No << protect << false;
    QTest::newRow("1 kept, No") << level_1 << 1 << QMessageBox::No << protect << false;
    QTest::newRow("1 to 0, Yes") << level_1 << 0 << QMessageBox::Yes << erase << true;
    QTest::newRow("1 to 0, No") << level_1 << 0 << QMessageBox::No << erase << false;
    QTest::newRow("unreadable level to 0, No")
        << unreadable << 0 << QMessageBox::No << erase << false;
}

// Reset in between must not make the editor forget the level the chip is at.
void TestOptionBytesEditor::protection_changes_are_asked()
{
    QFETCH(QString, reply);
    QFETCH(int, written_level);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, question);
    QFETCH(bool, sent);
    Fixture f;
    MessageBoxRecorder boxes(answer);
    OptionBytesWidget *editor = f.open(reply);
    QVERIFY(editor);
    Fixture::button(editor, "pushButton_Reset")->click();
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(written_level);
    QPushButton *apply = Fixture::button(editor, "pushButton_Apply");
    apply->click();

    if (question.isEmpty()) {
        QVERIFY(boxes.requests.isEmpty());
    } else {
        QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap(question)});
        QCOMPARE(boxes.requests[0].kind, message_boxes::Kind::Question);
        QCOMPARE(boxes.requests[0].default_button, QMessageBox::No);
        QCOMPARE(boxes.requests[0].parent, editor);
    }
    QCOMPARE(!f.channel.current_command().isEmpty(), sent);
    QCOMPARE(apply->isEnabled(), !sent);
    if (sent)
        QVERIFY(f.channel.current_command().contains(
            written_level ? QStringLiteral("FLASH_OPTR=0x0000BE00")
                          : QStringLiteral("FLASH_OPTR=0x0000BEAA")));
}

// The question is modal: the session may end before it is answered.
void TestOptionBytesEditor::channel_gone_while_asked_sends_nothing()
{
    Fixture f;
    OptionBytesWidget *editor = f.open();
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(1);
    QList<message_boxes::Request> asked;
    const auto previous = message_boxes::set_responder([&](const message_boxes::Request &r) {
        asked.append(r);
        f.window.telnet = nullptr; // the server ended meanwhile
        return QMessageBox::Yes;
    });
    Fixture::button(editor, "pushButton_Apply")->click();
    message_boxes::set_responder(previous);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].kind, message_boxes::Kind::Question);
    QCOMPARE(asked[1].text, message_boxes::wrap("Please connect to device"));
    QVERIFY(f.channel.current_command().isEmpty());
    QVERIFY(Fixture::button(editor, "pushButton_Apply")->isEnabled());
}

QTEST_MAIN(TestOptionBytesEditor)
#include "test_option_bytes_editor.moc"
