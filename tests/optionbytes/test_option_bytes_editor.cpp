// The editor and the main window's option-byte slots without a debug server: what the
// editor shows and how it refuses to write with no connection. What it writes, and the
// server's verdict, are tested against the stand-in (test_option_bytes_on_chip).
#include "app/optionbytes/option_byte_widgets.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "support/run_events.h"
#include "support/window_driver.h"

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

QList<OptionBytesWidget *> editors(const WindowDriver &w)
{
    return w.window().findChildren<OptionBytesWidget *>();
}

// The editor that the read reply opens, as Option Bytes opens it once its read has answered.
OptionBytesWidget *open_editor(WindowDriver &w, const QString &reply = factory_reply)
{
    w.window().open_option_bytes_editor(reply);
    return w.window().findChild<OptionBytesWidget *>();
}

QPushButton *button(OptionBytesWidget *editor, const char *name)
{
    return editor->findChild<QPushButton *>(name);
}

} // namespace

class TestOptionBytesEditor : public QObject {
    Q_OBJECT

private slots:
    void action_needs_a_connection();
    void read_reply_data();
    void read_reply();
    void editor_is_a_modal_secondary_window();
    void cancel_closes_without_a_box();
    void apply_without_a_connection_warns_and_writes_nothing();
    void protection_changes_are_asked_data();
    void protection_changes_are_asked();
};

void TestOptionBytesEditor::action_needs_a_connection()
{
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    // The action is disabled until Connect, and Qt 6 ignores a trigger of a disabled action:
    // the slot's own guard is what is tested.
    QVERIFY(!w.action("actionOption_Bytes")->isEnabled());
    w.window().on_actionOption_Bytes_triggered();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    run_events_for(100);
    QVERIFY(editors(w).isEmpty());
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
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    OptionBytesWidget *editor = open_editor(w, reply);
    QVERIFY(boxes.requests.isEmpty());
    QCOMPARE(editor != nullptr, opens);
    QStringList log_lines = w.log().split('\n', Qt::SkipEmptyParts);
    for (QString &line : log_lines)
        line = line.section(' ', 2); // without the time stamp
    QCOMPARE(log_lines, logged);
    if (!logged.isEmpty())
        QCOMPARE(w.log_html().count(QStringLiteral("color:#ff0000")), logged.size());
    if (!editor)
        return;
    QVERIFY(editor->isVisible());
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(shown));

    // What Reset shows: the factory words, whatever was read.
    button(editor, "pushButton_Reset")->click();
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
}

void TestOptionBytesEditor::editor_is_a_modal_secondary_window()
{
    WindowDriver w(WindowDriver::Server::None);
    OptionBytesWidget *editor = open_editor(w);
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
    open_editor(w);
    QCOMPARE(editors(w).size(), 2);
}

void TestOptionBytesEditor::cancel_closes_without_a_box()
{
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    QPointer<OptionBytesWidget> editor = open_editor(w);
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(2);
    button(editor, "pushButton_Cancel")->click();
    QTRY_VERIFY(!editor);
    QVERIFY(boxes.requests.isEmpty());
}

// The server ended while the editor was open: there is nothing to write to.
void TestOptionBytesEditor::apply_without_a_connection_warns_and_writes_nothing()
{
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    QPointer<OptionBytesWidget> editor = open_editor(w);
    QPushButton *apply = button(editor, "pushButton_Apply");
    apply->click();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    QVERIFY(apply->isEnabled());
    run_events_for(700);
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(editor && editor->isVisible());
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
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    boxes.answer_with(answer);
    OptionBytesWidget *editor = open_editor(w, reply);
    QVERIFY(editor);
    button(editor, "pushButton_Reset")->click();
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(written_level);
    QPushButton *apply = button(editor, "pushButton_Apply");
    apply->click();

    // With no session behind the window, a write that goes ahead ends at the connection
    // check: the same path as a server that ended while the question was open.
    QStringList expected;
    if (!question.isEmpty())
        expected << message_boxes::wrap(question);
    if (sent)
        expected << message_boxes::wrap("Please connect to device");
    QCOMPARE(boxes.texts(), expected);
    if (!question.isEmpty()) {
        QCOMPARE(boxes.requests[0].kind, message_boxes::Kind::Question);
        QCOMPARE(boxes.requests[0].default_button, QMessageBox::No);
        QCOMPARE(boxes.requests[0].parent, editor);
    }
    QVERIFY(apply->isEnabled());
}

QTEST_MAIN(TestOptionBytesEditor)
#include "test_option_bytes_editor.moc"
