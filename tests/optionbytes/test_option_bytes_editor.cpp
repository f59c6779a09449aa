// The editor as Target > Option Bytes opens it on the words of the stand-in's chip: what it
// shows, how it sits over the window, and what it asks or refuses before a write. What it
// writes, and the server's verdict, are tested in test_option_bytes_on_chip. A reply that
// lacks words cannot come from a chip: its reading is tested in test_option_bytes, and the
// editor's part in it here on the editor alone.
#include "app/optionbytes/option_byte_widgets.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "simulator/chip.h"
#include "simulator/state_file.h"
#include "support/run_events.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

Q_DECLARE_METATYPE(OptionBytes)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

constexpr int server_timeout_ms = 20000;

const OptionBytes level_1{0x0155BE00, 0xFF0000FF, 0x00000000};

const QString protect_question = "RDP level 1 turns read protection on: the flash can no longer "
                                 "be read, and going back to level 0 erases it. Apply?";
const QString erase_question = "Going from RDP level 1 to level 0 erases the whole flash. Apply?";

QList<OptionBytesWidget *> editors(const WindowDriver &w)
{
    return w.window().findChildren<OptionBytesWidget *>();
}

// The window's chip, erased, holding `words`: what the stand-in finds when it starts.
bool put_on_chip(const WindowDriver &w, const OptionBytes &words)
{
    qzsim::Chip chip;
    chip.options = {words.optr, words.sdkr, words.wrpr};
    std::string problem;
    return qzsim::write_state_file(QFile::encodeName(w.state_path()).toStdString(),
                                   chip.serialize(), problem);
}

// Option Bytes, and the editor that the chip's reply opens.
OptionBytesWidget *open_editor(WindowDriver &w)
{
    const int before = editors(w).size();
    w.trigger("actionOption_Bytes");
    if (!QTest::qWaitFor([&] { return editors(w).size() > before; }, server_timeout_ms))
        return nullptr;
    return editors(w).last();
}

// Connect to a chip holding `words`, then Option Bytes.
OptionBytesWidget *connect_and_open_editor(WindowDriver &w, const OptionBytes &words)
{
    if (!put_on_chip(w, words) || !w.connect())
        return nullptr;
    return open_editor(w);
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
    void editor_shows_the_chip_words_data();
    void editor_shows_the_chip_words();
    void unreadable_words_data();
    void unreadable_words();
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

void TestOptionBytesEditor::editor_shows_the_chip_words_data()
{
    QTest::addColumn<OptionBytes>("words");
    QTest::newRow("factory words") << option_bytes_reset;
    QTest::newRow("level 1, a protected range, sectors 0-7 write-protected")
        << OptionBytes{0x0155BE00, 0x00001F05, 0x00000003};
    QTest::newRow("user options cleared") << OptionBytes{0x0000BEAA, 0xFF0000FF, 0x00007FFF};
}

void TestOptionBytesEditor::editor_shows_the_chip_words()
{
    QFETCH(OptionBytes, words);
    WindowDriver w;
    OptionBytesWidget *editor = connect_and_open_editor(w, words);
    QVERIFY2(editor, qPrintable(w.log()));
    QVERIFY(w.boxes().requests.isEmpty());
    QVERIFY(w.red_entries().isEmpty());
    QVERIFY(editor->isVisible());
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(words));

    // What Reset shows: the factory words, whatever was read.
    button(editor, "pushButton_Reset")->click();
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
}

void TestOptionBytesEditor::unreadable_words_data()
{
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("question"); // asked before a level-0 write; empty: none

    const QString shown = QStringLiteral(" unreadable in the chip's reply: its reset word %1 is "
                                         "shown");
    // The words held are level 0: only an unreadable FLASH_OPTR leaves the level unknown.
    QTest::newRow("FLASH_OPTR: the level is unknown")
        << QStringList{"FLASH_OPTR"} << QStringList{"FLASH_OPTR" + shown.arg("0x0155BEAA")}
        << erase_question;
    QTest::newRow("FLASH_SDKR and FLASH_WRPR")
        << QStringList{"FLASH_SDKR", "FLASH_WRPR"}
        << QStringList{"FLASH_SDKR" + shown.arg("0xFF0000FF"),
                       "FLASH_WRPR" + shown.arg("0x00000000")}
        << QString();
}

// Each word the reply lacked is one red line; the level-0 write that follows asks as for a
// chip at level 1 when the level is unknown. No writer: a write that goes ahead is refused.
void TestOptionBytesEditor::unreadable_words()
{
    QFETCH(QStringList, unreadable);
    QFETCH(QStringList, logged);
    QFETCH(QString, question);
    WindowDriver w(WindowDriver::Server::None);
    MessageBoxRecorder &boxes = w.boxes();
    boxes.answer_with(QMessageBox::No);
    OptionBytesWidget editor(&w.window());
    QList<LogEntry> entries;
    connect(&editor, &OptionBytesWidget::logged, this,
            [&entries](const LogEntry &entry) { entries.append(entry); });
    editor.load_option_words(option_bytes_reset);
    editor.report_unreadable_words(unreadable);
    QStringList texts;
    for (const LogEntry &entry : entries) {
        QCOMPARE(entry.severity, LogEntry::Error);
        texts.append(entry.text);
    }
    QCOMPARE(texts, logged);

    button(&editor, "pushButton_Apply")->click();
    const QString asked =
        question.isEmpty() ? QStringLiteral("Please connect to device") : question;
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap(asked)});
}

void TestOptionBytesEditor::editor_is_a_modal_secondary_window()
{
    WindowDriver w;
    OptionBytesWidget *editor = connect_and_open_editor(w, option_bytes_reset);
    QVERIFY2(editor, qPrintable(w.log()));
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

    // A second read makes a second editor rather than refilling the first.
    QVERIFY(open_editor(w));
    QCOMPARE(editors(w).size(), 2);
}

void TestOptionBytesEditor::cancel_closes_without_a_box()
{
    WindowDriver w;
    QPointer<OptionBytesWidget> editor = connect_and_open_editor(w, option_bytes_reset);
    QVERIFY2(editor, qPrintable(w.log()));
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(2);
    button(editor, "pushButton_Cancel")->click();
    QTRY_VERIFY(!editor);
    QVERIFY(w.boxes().requests.isEmpty());
}

// The server ended while the editor was open: there is nothing to write to.
void TestOptionBytesEditor::apply_without_a_connection_warns_and_writes_nothing()
{
    WindowDriver w;
    MessageBoxRecorder &boxes = w.boxes();
    QPointer<OptionBytesWidget> editor = connect_and_open_editor(w, option_bytes_reset);
    QVERIFY2(editor, qPrintable(w.log()));
    QVERIFY(w.disconnect());
    QVERIFY(editor);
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
    QTest::addColumn<OptionBytes>("chip");  // what the chip holds
    QTest::addColumn<int>("written_level"); // RDP chosen before Apply
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<bool>("sent");

    const OptionBytes level_0 = option_bytes_reset;
    QTest::newRow("level 0 kept: nothing asked")
        << level_0 << 0 << QMessageBox::No << QString() << true;
    QTest::newRow("0 to 1, Yes") << level_0 << 1 << QMessageBox::Yes << protect_question << true;
    QTest::newRow("0 to 1, No") << level_0 << 1 << QMessageBox::No << protect_question << false;
    QTest::newRow("1 kept, No") << level_1 << 1 << QMessageBox::No << protect_question << false;
    QTest::newRow("1 to 0, Yes") << level_1 << 0 << QMessageBox::Yes << erase_question << true;
    QTest::newRow("1 to 0, No") << level_1 << 0 << QMessageBox::No << erase_question << false;
}

// Reset in between must not make the editor forget the level the chip is at.
void TestOptionBytesEditor::protection_changes_are_asked()
{
    QFETCH(OptionBytes, chip);
    QFETCH(int, written_level);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, question);
    QFETCH(bool, sent);
    WindowDriver w;
    MessageBoxRecorder &boxes = w.boxes();
    boxes.answer_with(answer);
    OptionBytesWidget *editor = connect_and_open_editor(w, chip);
    QVERIFY2(editor, qPrintable(w.log()));
    button(editor, "pushButton_Reset")->click();
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(written_level);
    QPushButton *apply = button(editor, "pushButton_Apply");
    apply->click();

    QStringList expected;
    if (!question.isEmpty()) {
        expected << message_boxes::wrap(question);
        QVERIFY(!boxes.requests.isEmpty());
        QCOMPARE(boxes.requests[0].kind, message_boxes::Kind::Question);
        QCOMPARE(boxes.requests[0].default_button, QMessageBox::No);
        QCOMPARE(boxes.requests[0].parent, editor);
    }
    if (sent) {
        // The write went to the chip: Apply waits for the verdict.
        QVERIFY(!apply->isEnabled());
        expected << message_boxes::wrap("Write Option Bytes OK.");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), expected, server_timeout_ms);
    } else {
        QVERIFY(apply->isEnabled());
        run_events_for(300);
        QCOMPARE(boxes.texts(), expected);
    }
}

QTEST_MAIN(TestOptionBytesEditor)
#include "test_option_bytes_editor.moc"
