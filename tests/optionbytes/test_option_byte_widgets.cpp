// The option widgets of a form as the editor and the downloader window use them: filled,
// shown and taken back through the object names alone.
#include "app/optionbytes/option_byte_widgets.h"
#include "ui_optionbyteswidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// The seven combo boxes by object name. Tests loop over the list to check the ones that must stay
// still as well as the one that moves.
const char *const combo_names[] = {"comboBox_nBOOT1",  "comboBox_NRST_MODE", "comboBox_WWDG_SW",
                                   "comboBox_IWDG_SW", "comboBox_BOR_LEV",   "comboBox_BOR_EN",
                                   "comboBox_RDP"};

// The editor's form on a plain widget, combo boxes filled.
struct Form {
    // Owns the widgets: setupUi() parents them to root, and ui only holds pointers to them, so
    // those pointers are good for as long as root lives.
    QWidget root;
    Ui::OptionBytesWidget ui;
    Form()
    {
        ui.setupUi(&root);
        fill_option_byte_combos(&root);
    }
    QComboBox *combo(const char *name) { return root.findChild<QComboBox *>(name); }
    QCheckBox *box(int k) { return root.findChild<QCheckBox *>(wrp_check_box_name(k)); }
};

} // namespace

class TestOptionByteWidgets : public QObject {
    Q_OBJECT

private slots:
    void combos_are_filled_once_with_first_item_current();
    void factory_words_show_the_chip_sheet_texts();
    void each_combo_shows_its_own_field();
    void each_check_box_is_its_own_bit();
    // QTest calls a slot named after a test with _data added first, then runs that test once for
    // each row of the table it fills.
    void pcrop_texts_data();
    void pcrop_texts();
    void shown_fields_come_back_unchanged();
};

void TestOptionByteWidgets::combos_are_filled_once_with_first_item_current()
{
    Form form;
    // QMap::value() gives 0 for a name it lacks, so a combo box added to combo_names but not here
    // fails on its item count unless it is empty. RDP has two items, one per level, though it
    // fills a whole byte of its word.
    const QMap<QString, int> item_counts{{"comboBox_nBOOT1", 2},  {"comboBox_NRST_MODE", 2},
                                         {"comboBox_WWDG_SW", 2}, {"comboBox_IWDG_SW", 2},
                                         {"comboBox_BOR_LEV", 8}, {"comboBox_BOR_EN", 2},
                                         {"comboBox_RDP", 2}};
    const QStringList widening{"comboBox_nBOOT1", "comboBox_BOR_LEV", "comboBox_RDP"};
    for (const char *name : combo_names) {
        QComboBox *combo = form.combo(name);
        QVERIFY2(combo, name);
        QCOMPARE(combo->count(), item_counts.value(name));
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->sizeAdjustPolicy(), widening.contains(name)
                                                ? QComboBox::AdjustToContents
                                                : QComboBox::AdjustToContentsOnFirstShow);
    }
}

void TestOptionByteWidgets::factory_words_show_the_chip_sheet_texts()
{
    Form form;
    // 0x0155BEAA holds 0xBE in bits 8 to 15: BOR_EN 0, BOR_LEV 111, IWDG_SW 1, WWDG_SW 1,
    // NRST_MODE 0, nBOOT1 1. Its low byte 0xAA is RDP level 0. 0xFF0000FF gives start 31 from its
    // low five bits and end 0 from bits 8 to 12.
    show_option_byte_fields(&form.root, decode_option_bytes(option_bytes_reset));
    QCOMPARE(form.combo("comboBox_RDP")->currentText(), QString::fromUtf8("level 0,读保护无效"));
    QCOMPARE(form.combo("comboBox_BOR_EN")->currentText(), QString::fromUtf8("0 BOR不使能"));
    QCOMPARE(form.combo("comboBox_BOR_LEV")->currentText(),
             QString::fromUtf8("111 上升阈值3.2V,下降阈值3.1V"));
    QCOMPARE(form.combo("comboBox_IWDG_SW")->currentText(), QString::fromUtf8("1 软件IWDG"));
    QCOMPARE(form.combo("comboBox_WWDG_SW")->currentText(), QString::fromUtf8("1 软件watchdog"));
    QCOMPARE(form.combo("comboBox_NRST_MODE")->currentText(), QString::fromUtf8("0 GPIO功能"));
    QCOMPARE(form.combo("comboBox_nBOOT1")->currentText(),
             QString::fromUtf8("1 从System memory启动(BOOT0=1)"));
    QCOMPARE(form.ui.lineEdit_SDK_STRT->text(), QStringLiteral("31"));
    QCOMPARE(form.ui.lineEdit_SDK_END->text(), QStringLiteral("0"));
    for (int k = 0; k < wrp_group_count; ++k)
        QVERIFY(!form.box(k)->isChecked());

    // The other item of each two-item list, and the lowest BOR level.
    show_option_byte_fields(&form.root, decode_option_bytes({0x00004100, 0, 0}));
    // 0x4100 is bit 14 (NRST_MODE) and bit 8 (BOR_EN); the low byte 0x00 is not 0xAA, hence level
    // 1. Both calls use the same form, so showing must also move combo boxes back to item 0.
    QCOMPARE(form.combo("comboBox_RDP")->currentText(), QString::fromUtf8("level 1,读保护有效"));
    QCOMPARE(form.combo("comboBox_BOR_EN")->currentText(), QString::fromUtf8("1 BOR 使能"));
    QCOMPARE(form.combo("comboBox_BOR_LEV")->currentText(),
             QString::fromUtf8("000 上升阈值1.8V,下降阈值1.7V"));
    QCOMPARE(form.combo("comboBox_IWDG_SW")->currentText(), QString::fromUtf8("0 硬件IWDG"));
    QCOMPARE(form.combo("comboBox_WWDG_SW")->currentText(), QString::fromUtf8("0 硬件watchdog"));
    QCOMPARE(form.combo("comboBox_NRST_MODE")->currentText(), QString::fromUtf8("1 仅复位输入"));
    QCOMPARE(form.combo("comboBox_nBOOT1")->currentText(),
             QString::fromUtf8("0 从SRAM启动(BOOT0=1)"));
}

// One option bit at a time: only the combo box named for it may move, and taking the
// fields back writes only that bit.
void TestOptionByteWidgets::each_combo_shows_its_own_field()
{
    const struct {
        const char *combo;
        quint32 optr; // RDP level 0 plus the one option
        // Item expected in the named combo box, equal to the field's value except for RDP's byte:
        // 0x0AAA has bits 9 and 11 set, and 0xA00 >> 9 is 5.
        int index;
    } cases[] = {
        {"comboBox_nBOOT1", 0x80AA, 1},  {"comboBox_NRST_MODE", 0x40AA, 1},
        {"comboBox_WWDG_SW", 0x20AA, 1}, {"comboBox_IWDG_SW", 0x10AA, 1},
        {"comboBox_BOR_LEV", 0x0AAA, 5}, {"comboBox_BOR_EN", 0x01AA, 1},
        {"comboBox_RDP", 0x0000, 1},
    };
    for (const auto &c : cases) {
        Form form;
        show_option_byte_fields(&form.root, decode_option_bytes({c.optr, 0, 0}));
        for (const char *name : combo_names)
            QCOMPARE(form.combo(name)->currentIndex(), qstrcmp(name, c.combo) == 0 ? c.index : 0);
        // The whole word is compared, so a stray bit written by another field fails here too. RDP
        // level 1 goes back as low byte 0x00, which is why its case is 0x0000.
        QCOMPARE(encode_option_bytes(take_option_byte_fields(&form.root)).optr, c.optr);
    }
}

void TestOptionByteWidgets::each_check_box_is_its_own_bit()
{
    for (int k = 0; k < wrp_group_count; ++k) {
        Form form;
        QLabel *label = form.root.findChild<QLabel *>(wrp_label_name(k));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("sector %1-%2:").arg(4 * k).arg(4 * k + 3));
        QVERIFY(form.box(k)->text().isEmpty());
        form.box(k)->setChecked(true);
        QCOMPARE(encode_option_bytes(take_option_byte_fields(&form.root)).wrpr, 1u << k);

        show_option_byte_fields(&form.root, decode_option_bytes({0xAA, 0, 1u << k}));
        for (int j = 0; j < wrp_group_count; ++j)
            QCOMPARE(form.box(j)->isChecked(), j == k);
    }
    Form form;
    // Catches a check box on the form that has no write-protection group, which the loop above
    // would never look up.
    QCOMPARE(form.root.findChildren<QCheckBox *>().size(), wrp_group_count);
}

void TestOptionByteWidgets::pcrop_texts_data()
{
    // start and end are the typed texts and sdkr the word they give, end << 8 | start. A text that
    // is not a plain decimal number up to 4294967295 counts as 0.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<quint32>("sdkr");

    QTest::newRow("blanks around start") << " 12 "
                                         << "0" << 0x0000000Cu;
    // 40 is 0x28 and 2 << 8 is 0x200. The start is passed on whole, not cut to five bits.
    QTest::newRow("start 40, end 2") << "40"
                                     << "2" << 0x00000228u;
    QTest::newRow("letters") << "abc"
                             << "3" << 0x00000300u;
    QTest::newRow("minus") << "-1"
                           << "-1" << 0u;
    QTest::newRow("empty") << ""
                           << "" << 0u;
    QTest::newRow("above 4294967295") << "4294967296"
                                      << "1" << 0x00000100u;
    QTest::newRow("largest start") << "4294967295"
                                   << "" << 0xFFFFFFFFu;
}

void TestOptionByteWidgets::pcrop_texts()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(quint32, sdkr);
    Form form;
    form.ui.lineEdit_SDK_STRT->setText(start);
    form.ui.lineEdit_SDK_END->setText(end);
    QCOMPARE(encode_option_bytes(take_option_byte_fields(&form.root)).sdkr, sdkr);
}

void TestOptionByteWidgets::shown_fields_come_back_unchanged()
{
    const OptionBytes samples[] = {option_bytes_reset,
                                   {0x0000D6AA, 0x00001A03, 0x00005A5A},
                                   {0x00007F00, 0x00001F1F, 0x00007FFF}};
    for (const OptionBytes &words : samples) {
        Form form;
        const OptionByteFields fields = decode_option_bytes(words);
        show_option_byte_fields(&form.root, fields);
        // Fields, not words, are compared: option_bytes_reset carries bits that no field holds,
        // such as its upper half 0x0155, and these cannot come back.
        QVERIFY(take_option_byte_fields(&form.root) == fields);
        // ImhDigitsOnly is only advice to an on-screen keyboard. With no validator either, letters
        // and signs can be typed and reach take_option_byte_fields(), the case that pcrop_texts()
        // covers.
        QCOMPARE(form.ui.lineEdit_SDK_STRT->inputMethodHints(), Qt::ImhDigitsOnly);
        QVERIFY(!form.ui.lineEdit_SDK_STRT->validator());
    }
}

// QTEST_MAIN creates a QApplication, which must exist before a widget is built.
QTEST_MAIN(TestOptionByteWidgets)
#include "test_option_byte_widgets.moc"
