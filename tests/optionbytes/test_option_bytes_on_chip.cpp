// The option-byte editor against the simulated chip behind the real debug-server stand-in:
// the tool connects through its own action, and every check goes through the real channel.
#include "optionbytes/option_byte_widgets.h"
#include "optionbytes/option_bytes_widget.h"
#include "session/ctelnet.h"
#include "support/server_window.h"
#include "support/run_events.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <functional>

namespace {

constexpr int server_timeout_ms = 20000;

const QString ok_box = message_boxes::wrap("Write Option Bytes OK.");
const QString error_box = message_boxes::wrap("Write Option Bytes ERROR.");


QCheckBox *wrp_check_box(OptionBytesWidget *editor, int group)
{
    return editor->findChild<QCheckBox *>(wrp_check_box_name(group));
}

void set_rdp_level(OptionBytesWidget *editor, int level)
{
    editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(level);
}

// The tool's window on a fresh chip of its own, and the editor's round trips through it.
class OptionBytesWindow : public ServerWindow {
public:
    OptionBytesWindow() { window.show(); }

    // Option Bytes, and the editor that the chip's reply opens.
    OptionBytesWidget *open_editor()
    {
        const int before = window.findChildren<OptionBytesWidget *>().size();
        trigger("actionOption_Bytes");
        if (!QTest::qWaitFor(
                [&] { return window.findChildren<OptionBytesWidget *>().size() > before; },
                server_timeout_ms))
            return nullptr;
        return window.findChildren<OptionBytesWidget *>().last();
    }

    // Opens the editor, Reset, `edit`, Apply; the text of the box that ends the wait.
    QString apply_from_reset(const std::function<void(OptionBytesWidget *)> &edit = {})
    {
        OptionBytesWidget *editor = open_editor();
        if (!editor)
            return QStringLiteral("no editor");
        editor->findChild<QPushButton *>("pushButton_Reset")->click();
        if (edit)
            edit(editor);
        const int before = boxes.requests.size();
        editor->findChild<QPushButton *>("pushButton_Apply")->click();
        // A question about read protection comes first (answered Yes); the verdict follows.
        const auto verdict = [&] {
            return boxes.requests.size() > before &&
                   boxes.requests.last().kind == message_boxes::Kind::Info;
        };
        if (!QTest::qWaitFor(verdict, server_timeout_ms))
            return QStringLiteral("no box");
        run_events_for(100); // let a closed editor go
        return boxes.requests.last().text;
    }

    // Opens `image` as a .bin and runs Program; true once the server's verdict is logged.
    bool program(const QByteArray &image)
    {
        const int logged = log().size();
        open(write_file(QStringLiteral("image.bin"), image));
        trigger("actionProgram");
        return QTest::qWaitFor(
            [&] {
                const QString added = log().mid(logged);
                return added.contains("Programming Failed") || added.contains("Verified OK");
            },
            server_timeout_ms);
    }

    // The chip at level 1 with `image` programmed before the protection went on.
    bool read_protect(const QByteArray &image)
    {
        return connect() && program(image) && log().contains("Verified OK") &&
               apply_from_reset([](OptionBytesWidget *e) { set_rdp_level(e, 1); }) == ok_box;
    }

    // Starts a Read of the flash's first bytes; true once the button is back.
    bool read_flash(int size)
    {
        window.findChild<QLineEdit *>("lineEditAddress")->setText("0x08000000");
        window.findChild<QLineEdit *>("lineEditSize")->setText(QString::number(size));
        QTest::mouseClick(button("pushButtonRead"), Qt::LeftButton);
        return QTest::qWaitFor([&] { return button("pushButtonRead")->isEnabled(); },
                               server_timeout_ms);
    }
};

const QByteArray image(300, '\x5a');

} // namespace

class TestOptionBytesOnChip : public QObject {
    Q_OBJECT

private slots:
    void editor_opens_with_the_chip_words();
    void apply_after_reset_writes_the_reset_fields();
    void refused_write_keeps_the_editor_open();
    void closing_while_waiting_stops_the_poll();
    void replies_of_other_shapes_open_nothing();
    void write_protection_makes_program_fail();
    void read_protection_makes_read_fail();
    void leaving_read_protection_erases_the_flash();
};

void TestOptionBytesOnChip::editor_opens_with_the_chip_words()
{
    OptionBytesWindow s;
    QVERIFY(s.connect());
    OptionBytesWidget *editor = s.open_editor();
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
    QCOMPARE(s.window.telnet->current_command(), QStringLiteral("qz32f030 options_read 0\r\n"));
}

void TestOptionBytesOnChip::apply_after_reset_writes_the_reset_fields()
{
    OptionBytesWindow s;
    QVERIFY(s.connect());
    OptionBytesWidget *editor = s.open_editor();
    QVERIFY(editor);
    QPointer<OptionBytesWidget> watched = editor;
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(3);
    wrp_check_box(editor, 14)->setChecked(true);
    editor->findChild<QPushButton *>("pushButton_Reset")->click();
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    QCOMPARE(s.window.telnet->current_command(),
             QStringLiteral("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,"
                            "FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000000\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(s.boxes.texts(), QStringList{ok_box}, server_timeout_ms);
    QTRY_VERIFY(!watched);

    // The chip now holds the written words, not its factory ones.
    editor = s.open_editor();
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) ==
            decode_option_bytes({0x0000BEAA, 0x0000001F, 0x00000000}));
    QCOMPARE(editor->findChild<QComboBox *>("comboBox_BOR_LEV")->currentIndex(), 7);
}

void TestOptionBytesOnChip::refused_write_keeps_the_editor_open()
{
    OptionBytesWindow s;
    qputenv("QZSIM_REFUSE_OPTIONS_WRITE", "1"); // read by the server the tool starts
    const auto unset = qScopeGuard([] { qunsetenv("QZSIM_REFUSE_OPTIONS_WRITE"); });
    QVERIFY(s.connect());
    QPointer<OptionBytesWidget> editor = s.open_editor();
    QVERIFY(editor);
    wrp_check_box(editor, 2)->setChecked(true);
    auto *apply = editor->findChild<QPushButton *>("pushButton_Apply");
    apply->click();
    QVERIFY(!apply->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(s.boxes.texts(), QStringList{error_box}, server_timeout_ms);
    QCOMPARE(s.window.options_write_result, 2);
    run_events_for(700); // more poll ticks than one: the poll has stopped, no second box
    QVERIFY(editor && editor->isVisible());
    QVERIFY(apply->isEnabled());
    QVERIFY(wrp_check_box(editor, 2)->isChecked()); // the user's edit is still there
    QCOMPARE(s.boxes.requests.size(), 1);
}

void TestOptionBytesOnChip::closing_while_waiting_stops_the_poll()
{
    OptionBytesWindow s;
    QVERIFY(s.connect());
    QPointer<OptionBytesWidget> editor = s.open_editor();
    QVERIFY(editor);
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    editor->close(); // before the server's verdict can be seen by a tick
    QTRY_COMPARE_WITH_TIMEOUT(s.window.options_write_result, 1, server_timeout_ms);
    run_events_for(1200);
    QVERIFY(!editor);
    QVERIFY(s.boxes.requests.isEmpty());
}

// Through the session's own wiring of the channel to the main window.
void TestOptionBytesOnChip::replies_of_other_shapes_open_nothing()
{
    OptionBytesWindow s;
    QVERIFY(s.connect());
    emit s.window.telnet->options_read("FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF");
    emit s.window.telnet->options_read(
        "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000,FLASH_X=0x0");
    run_events_for(300);
    QVERIFY(s.window.findChildren<OptionBytesWidget *>().isEmpty());
    QVERIFY(s.boxes.requests.isEmpty());
    // The wiring itself works: a three-piece reply does open an editor.
    emit s.window.telnet->options_read(
        "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000");
    QCOMPARE(s.window.findChildren<OptionBytesWidget *>().size(), 1);
}

void TestOptionBytesOnChip::write_protection_makes_program_fail()
{
    OptionBytesWindow s;
    QVERIFY(s.connect());
    QString label;
    QCOMPARE(s.apply_from_reset([&](OptionBytesWidget *e) {
        label = e->findChild<QLabel *>(wrp_label_name(0))->text();
        wrp_check_box(e, 0)->setChecked(true);
    }),
             ok_box);
    QCOMPARE(label, QStringLiteral("sector 0-3:"));
    QVERIFY(s.program(image));
    QVERIFY2(s.log().contains("failed erasing sectors 0 to 0"), qPrintable(s.log()));
    QVERIFY(s.log().contains("** Programming Failed **"));
    QVERIFY(!s.log().contains("Verified OK"));
}

void TestOptionBytesOnChip::read_protection_makes_read_fail()
{
    OptionBytesWindow s;
    QVERIFY2(s.read_protect(image), qPrintable(s.log()));
    QVERIFY(s.read_flash(image.size()));
    QVERIFY2(s.log().contains("Failed to read memory at 0x08000000"), qPrintable(s.log()));
    QVERIFY(s.log_html().contains("#ff0000"));
    QVERIFY(s.window.device_bytes.isEmpty());
    QCOMPARE(s.window.loading_widget, nullptr);
}

void TestOptionBytesOnChip::leaving_read_protection_erases_the_flash()
{
    OptionBytesWindow s;
    QVERIFY2(s.read_protect(image), qPrintable(s.log()));
    const int asked = s.boxes.requests.size();
    QCOMPARE(s.apply_from_reset(), ok_box); // Reset sets level 0
    // The chip read back at level 1, so the erase was asked about first.
    QCOMPARE(s.boxes.requests[asked].text,
             message_boxes::wrap("Going from RDP level 1 to level 0 erases the whole flash. "
                                 "Apply?"));
    QVERIFY(s.read("0x08000000", QString::number(image.size()), image.size()));
    QCOMPARE(s.window.device_bytes, QByteArray(image.size(), '\xff'));
}

QTEST_MAIN(TestOptionBytesOnChip)
#include "test_option_bytes_on_chip.moc"
