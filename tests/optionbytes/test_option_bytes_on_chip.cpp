// The option-byte editor against the simulated chip behind the real debug-server stand-in:
// the tool connects through its own action, and every check goes through the real channel.
#include "app/optionbytes/option_byte_widgets.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "support/run_events.h"
#include "support/window_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(OptionBytes)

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

// Option Bytes, and the editor that the chip's reply opens.
OptionBytesWidget *open_editor(WindowDriver &s)
{
    const int before = s.window().findChildren<OptionBytesWidget *>().size();
    s.trigger("actionOption_Bytes");
    if (!QTest::qWaitFor(
            [&] { return s.window().findChildren<OptionBytesWidget *>().size() > before; },
            server_timeout_ms))
        return nullptr;
    return s.window().findChildren<OptionBytesWidget *>().last();
}

// Opens the editor, Reset, `edit`, Apply; the text of the box that ends the wait.
QString apply_from_reset(WindowDriver &s, const std::function<void(OptionBytesWidget *)> &edit = {})
{
    OptionBytesWidget *editor = open_editor(s);
    if (!editor)
        return QStringLiteral("no editor");
    editor->findChild<QPushButton *>("pushButton_Reset")->click();
    if (edit)
        edit(editor);
    const QList<message_boxes::Request> &boxes = s.boxes().requests;
    const int before = boxes.size();
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    // A question about read protection comes first (answered Yes); the verdict follows.
    const auto verdict = [&] {
        return boxes.size() > before && boxes.last().kind == message_boxes::Kind::Info;
    };
    if (!QTest::qWaitFor(verdict, server_timeout_ms))
        return QStringLiteral("no box");
    run_events_for(100); // let a closed editor go
    return boxes.last().text;
}

// Opens `image` as a .bin and runs Program; true once the server's verdict is logged.
bool program(WindowDriver &s, const QByteArray &image)
{
    const int logged = s.log().size();
    s.open(s.write_file(QStringLiteral("image.bin"), image));
    s.trigger("actionProgram");
    return QTest::qWaitFor(
        [&] {
            const QString added = s.log().mid(logged);
            return added.contains("Programming Failed") || added.contains("Verified OK");
        },
        server_timeout_ms);
}

// The chip at level 1 with `image` programmed before the protection went on.
bool read_protect(WindowDriver &s, const QByteArray &image)
{
    return s.connect() && program(s, image) && s.log().contains("Verified OK") &&
           apply_from_reset(s, [](OptionBytesWidget *e) { set_rdp_level(e, 1); }) == ok_box;
}

// Starts a Read of the flash's first bytes; true once the button is back.
bool read_flash(WindowDriver &s, int size)
{
    s.start_read(QStringLiteral("0x08000000"), QString::number(size));
    return QTest::qWaitFor([&] { return s.button("pushButtonRead")->isEnabled(); },
                           server_timeout_ms);
}

const QByteArray image(300, '\x5a');

} // namespace

class TestOptionBytesOnChip : public QObject {
    Q_OBJECT

private slots:
    void editor_opens_with_the_chip_words();
    void apply_after_reset_writes_the_reset_fields();
    void apply_writes_the_encoded_fields_data();
    void apply_writes_the_encoded_fields();
    void refused_write_keeps_the_editor_open();
    void closing_while_waiting_shows_no_box();
    void write_protection_makes_program_fail();
    void read_protection_makes_read_fail();
    void leaving_read_protection_erases_the_flash();
};

void TestOptionBytesOnChip::editor_opens_with_the_chip_words()
{
    WindowDriver s;
    s.window().show();
    QVERIFY(s.connect());
    OptionBytesWidget *editor = open_editor(s);
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(option_bytes_reset));
}

void TestOptionBytesOnChip::apply_after_reset_writes_the_reset_fields()
{
    WindowDriver s;
    s.window().show();
    QVERIFY(s.connect());
    OptionBytesWidget *editor = open_editor(s);
    QVERIFY(editor);
    QPointer<OptionBytesWidget> watched = editor;
    editor->findChild<QComboBox *>("comboBox_BOR_LEV")->setCurrentIndex(3);
    wrp_check_box(editor, 14)->setChecked(true);
    editor->findChild<QPushButton *>("pushButton_Reset")->click();
    // The box comes with the write's result, not at some later look at it.
    int boxes_at_result = -1;
    QObject::connect(s.session(), &Session::operation_finished, &s.window(),
                     [&] { boxes_at_result = s.boxes().requests.size(); });
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    QTRY_COMPARE_WITH_TIMEOUT(s.box_texts(), QStringList{ok_box}, server_timeout_ms);
    QCOMPARE(boxes_at_result, 1);
    QTRY_VERIFY(!watched);

    // The chip now holds the written words, not its factory ones.
    editor = open_editor(s);
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) ==
            decode_option_bytes({0x0000BEAA, 0x0000001F, 0x00000000}));
    QCOMPARE(editor->findChild<QComboBox *>("comboBox_BOR_LEV")->currentIndex(), 7);
}

void TestOptionBytesOnChip::apply_writes_the_encoded_fields_data()
{
    QTest::addColumn<int>("rdp_level");
    QTest::addColumn<QString>("start_text");
    QTest::addColumn<OptionBytes>("written");

    QTest::newRow("RDP level 1") << 1 << QString() << OptionBytes{0x0000BE00, 0x0000001F, 0};
    QTest::newRow("start 40") << 0 << "40" << OptionBytes{0x0000BEAA, 0x00000028, 0};
    QTest::newRow("start with letters") << 0 << "1a" << OptionBytes{0x0000BEAA, 0, 0};
}

// Every bit that no field shows goes out as 0, whatever was read: the fields alone are written.
void TestOptionBytesOnChip::apply_writes_the_encoded_fields()
{
    QFETCH(int, rdp_level);
    QFETCH(QString, start_text);
    QFETCH(OptionBytes, written);
    WindowDriver s;
    s.window().show();
    QVERIFY(s.connect());
    QCOMPARE(apply_from_reset(
                 s,
                 [&](OptionBytesWidget *e) {
                     set_rdp_level(e, rdp_level);
                     if (!start_text.isNull())
                         e->findChild<QLineEdit *>("lineEdit_SDK_STRT")->setText(start_text);
                 }),
             ok_box);
    OptionBytesWidget *editor = open_editor(s);
    QVERIFY(editor);
    QVERIFY(take_option_byte_fields(editor) == decode_option_bytes(written));
}

void TestOptionBytesOnChip::refused_write_keeps_the_editor_open()
{
    WindowDriver s;
    s.window().show();
    s.set_environment("QZSIM_REFUSE_OPTIONS_WRITE", "1"); // read by the server the tool starts
    QVERIFY(s.connect());
    QPointer<OptionBytesWidget> editor = open_editor(s);
    QVERIFY(editor);
    wrp_check_box(editor, 2)->setChecked(true);
    auto *apply = editor->findChild<QPushButton *>("pushButton_Apply");
    apply->click();
    QVERIFY(!apply->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(s.box_texts(), QStringList{error_box}, server_timeout_ms);
    run_events_for(700); // no second box follows
    QVERIFY(editor && editor->isVisible());
    QVERIFY(apply->isEnabled());
    QVERIFY(wrp_check_box(editor, 2)->isChecked()); // the user's edit is still there
    QCOMPARE(s.boxes().requests.size(), 1);
}

void TestOptionBytesOnChip::closing_while_waiting_shows_no_box()
{
    WindowDriver s;
    s.window().show();
    QVERIFY(s.connect());
    QPointer<OptionBytesWidget> editor = open_editor(s);
    QVERIFY(editor);
    QSignalSpy results(s.session(), &Session::operation_finished);
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    editor->close(); // before the server's verdict arrives
    QVERIFY(results.wait(server_timeout_ms));
    run_events_for(300);
    QVERIFY(!editor);
    QVERIFY(s.boxes().requests.isEmpty());
}

void TestOptionBytesOnChip::write_protection_makes_program_fail()
{
    WindowDriver s;
    s.window().show();
    QVERIFY(s.connect());
    QString label;
    QCOMPARE(apply_from_reset(s,
                              [&](OptionBytesWidget *e) {
                                  label = e->findChild<QLabel *>(wrp_label_name(0))->text();
                                  wrp_check_box(e, 0)->setChecked(true);
                              }),
             ok_box);
    QCOMPARE(label, QStringLiteral("sector 0-3:"));
    QVERIFY(program(s, image));
    QVERIFY2(s.log().contains("failed erasing sectors 0 to 0"), qPrintable(s.log()));
    QVERIFY(s.log().contains("** Programming Failed **"));
    QVERIFY(!s.log().contains("Verified OK"));
}

void TestOptionBytesOnChip::read_protection_makes_read_fail()
{
    WindowDriver s;
    s.window().show();
    QVERIFY2(read_protect(s, image), qPrintable(s.log()));
    QVERIFY(read_flash(s, image.size()));
    QVERIFY2(s.log().contains("Failed to read memory at 0x08000000"), qPrintable(s.log()));
    QVERIFY(s.log_html().contains("#ff0000"));
    QVERIFY(s.device_page().document().bytes().isEmpty());
    QCOMPARE(s.progress_window(), nullptr);
}

void TestOptionBytesOnChip::leaving_read_protection_erases_the_flash()
{
    WindowDriver s;
    s.window().show();
    QVERIFY2(read_protect(s, image), qPrintable(s.log()));
    const int asked = s.boxes().requests.size();
    QCOMPARE(apply_from_reset(s), ok_box); // Reset sets level 0
    // The chip read back at level 1, so the erase was asked about first.
    QCOMPARE(s.boxes().requests[asked].text,
             message_boxes::wrap("Going from RDP level 1 to level 0 erases the whole flash. "
                                 "Apply?"));
    QVERIFY(s.read("0x08000000", QString::number(image.size()), image.size()));
    QCOMPARE(s.device_page().document().bytes(), QByteArray(image.size(), '\xff'));
}

QTEST_MAIN(TestOptionBytesOnChip)
#include "test_option_bytes_on_chip.moc"
