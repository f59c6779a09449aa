// The editor and the main window's option-byte slots without a debug server: what the
// editor shows and how it refuses to write with no connection. What it writes, and the
// server's verdict, are tested against the stand-in (test_option_bytes_on_chip).
#include "app/mainwindow.h"
#include "optionbytes/option_byte_widgets.h"
#include "optionbytes/option_bytes_widget.h"
#include "support/message_box_recorder.h"
#include "support/run_events.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

Q_DECLARE_METATYPE(OptionBytes)

namespace {

const QString factory_reply =
    QStringLiteral("FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000");

// A main window with no session.
struct Fixture {
    MainWindow window;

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
};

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
};

void TestOptionBytesEditor::action_needs_a_connection()
{
    Fixture f;
    MessageBoxRecorder boxes;
    f.window.on_actionOption_Bytes_triggered();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    run_events_for(100);
    QVERIFY(f.editors().isEmpty());
}

void TestOptionBytesEditor::read_reply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<OptionBytes>("shown");

    QTest::newRow("labelled words") << factory_reply << true << option_bytes_reset;
    QTest::newRow("bare hex") << "FLASH_OPTR=0155BEAA,FLASH_SDKR=FF0000FF,FLASH_WRPR=00000000"
                              << true << option_bytes_reset;
    QTest::newRow("blank after each comma")
        << "FLASH_OPTR=0x0155BEAA, FLASH_SDKR=0xFF0000FF, FLASH_WRPR=0x00000000" << true
        << option_bytes_reset;
    QTest::newRow("unreadable OPTR shows level 1 and zeros")
        << "FLASH_OPTR=0xG,FLASH_SDKR=0x00001F05,FLASH_WRPR=0x00000003" << true
        << OptionBytes{0, 0x1F05, 3};
    QTest::newRow("two pieces") << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF" << false
                                << OptionBytes{};
    QTest::newRow("four pieces") << factory_reply + ",FLASH_X=0x1" << false << OptionBytes{};
    QTest::newRow("echoed command") << "qz32f030 0" << false << OptionBytes{};
}

void TestOptionBytesEditor::read_reply()
{
    QFETCH(QString, reply);
    QFETCH(bool, opens);
    QFETCH(OptionBytes, shown);
    Fixture f;
    MessageBoxRecorder boxes;
    OptionBytesWidget *editor = f.open(reply);
    QVERIFY(boxes.requests.isEmpty());
    QCOMPARE(editor != nullptr, opens);
    if (!editor)
        return;
    QVERIFY(editor->isVisible());
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(shown));

    // What Reset shows: the factory words, whatever was read.
    Fixture::button(editor, "pushButton_Reset")->click();
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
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
    QCOMPARE(editor->size(), QSize(721, 525));
    QCOMPARE(editor->minimumSize(), editor->maximumSize());

    // A second reply makes a second editor rather than refilling the first.
    f.open();
    QCOMPARE(f.editors().size(), 2);
}

void TestOptionBytesEditor::cancel_closes_without_a_box()
{
    Fixture f;
    MessageBoxRecorder boxes;
    QPointer<OptionBytesWidget> editor = f.open();
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(2);
    Fixture::button(editor, "pushButton_Cancel")->click();
    QTRY_VERIFY(!editor);
    QVERIFY(boxes.requests.isEmpty());
}

// The server ended while the editor was open: there is nothing to write to.
void TestOptionBytesEditor::apply_without_a_connection_warns_and_writes_nothing()
{
    Fixture f;
    MessageBoxRecorder boxes;
    QPointer<OptionBytesWidget> editor = f.open();
    QPushButton *apply = Fixture::button(editor, "pushButton_Apply");
    apply->click();
    QCOMPARE(boxes.texts(), QStringList{message_boxes::wrap("Please connect to device")});
    QCOMPARE(boxes.requests.first().kind, message_boxes::Kind::Warning);
    QVERIFY(apply->isEnabled());
    run_events_for(700);
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(editor && editor->isVisible());
}

QTEST_MAIN(TestOptionBytesEditor)
#include "test_option_bytes_editor.moc"
