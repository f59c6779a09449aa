/*
 * Tests the option-byte code below the widgets: the three flash words, the fields they split into,
 * and the texts that carry them. A read reply becomes words, decoding turns words into fields, and
 * encoding turns fields into the words of a write command; the tables check these steps one by
 * one, and decoding followed by encoding. Decoding drops bits that no field holds, so the words
 * written may differ from those read. One test loops over the field ranges instead of using a
 * table. Words and fields are mostly compared as text through describe().
 */
#include "optionbytes/option_bytes.h"

#include <QtTest>

// Table columns hold their values as QVariant, so addColumn() and QFETCH need both types known to
// the meta-type system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(OptionBytes)
Q_DECLARE_METATYPE(OptionByteFields)

namespace {

// Builds fields from plain numbers in a fixed order; the compiler will not notice two of them
// swapped. Bit k of wrp_mask sets group k, so 0x5 protects groups 0 and 2.
OptionByteFields fields_of(int rdp, int bor_en, int bor_lev, int iwdg, int wwdg, int nrst,
                           int nboot1, quint32 strt, quint32 end, quint32 wrp_mask = 0)
{
    OptionByteFields f;
    f.rdp_level = rdp;
    f.bor_en = bor_en;
    f.bor_lev = bor_lev;
    f.iwdg_sw = iwdg;
    f.wwdg_sw = wwdg;
    f.nrst_mode = nrst;
    f.nboot1 = nboot1;
    f.sdk_strt = strt;
    f.sdk_end = end;
    for (int k = 0; k < wrp_group_count; ++k)
        f.wrp[size_t(k)] = (wrp_mask >> k) & 1u;
    return f;
}

// A text of all fields, so that a failed QCOMPARE shows the differing values; for a plain struct
// it can only say that they differ. The wrp digits start with group 0, so mask 0x5 begins with
// 101.
QString describe(const OptionByteFields &f)
{
    QString wrp;
    for (bool flag : f.wrp)
        wrp += flag ? QLatin1Char('1') : QLatin1Char('0');
    // arg() replaces the lowest-numbered marker left, so the calls must keep the order of the
    // markers.
    return QStringLiteral("rdp %1 bor_en %2 bor_lev %3 iwdg %4 wwdg %5 nrst %6 nboot1 %7 "
                          "strt %8 end %9 wrp %10")
        .arg(f.rdp_level)
        .arg(f.bor_en)
        .arg(f.bor_lev)
        .arg(f.iwdg_sw)
        .arg(f.wwdg_sw)
        .arg(f.nrst_mode)
        .arg(f.nboot1)
        .arg(f.sdk_strt)
        .arg(f.sdk_end)
        .arg(wrp);
}

QString describe(const OptionBytes &w)
{
    return option_word_text(w.optr) + QLatin1Char(' ') + option_word_text(w.sdkr) +
           QLatin1Char(' ') + option_word_text(w.wrpr);
}

} // namespace

class TestOptionBytes : public QObject {
    Q_OBJECT

private slots:
    void decode_then_encode_data();
    void decode_then_encode();
    void encode_fields_data();
    void encode_fields();
    void every_field_value_round_trips();
    void number_field_data();
    void number_field();
    void read_reply_data();
    void read_reply();
    void protection_question_data();
    void protection_question();
    void word_text_and_write_command();
};

// Words as read from the chip, the fields the editor shows, and what Apply writes back.
void TestOptionBytes::decode_then_encode_data()
{
    QTest::addColumn<OptionBytes>("words");
    QTest::addColumn<OptionByteFields>("fields");
    QTest::addColumn<OptionBytes>("written");

    // Read as 0x0155BEAA and 0xFF0000FF, written as 0x0000BEAA and 0x0000001F: bits outside the
    // fields are written as 0, not kept from the chip.
    QTest::newRow("factory words") << option_bytes_reset << fields_of(0, 0, 7, 1, 1, 0, 1, 31, 0)
                                   << OptionBytes{0x0000BEAA, 0x0000001F, 0};
    QTest::newRow("RDP 0xAA alone")
        << OptionBytes{0x000000AA, 0, 0} << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0x000000AA, 0, 0};
    QTest::newRow("RDP 0x00") << OptionBytes{0x00000000, 0, 0}
                              << fields_of(1, 0, 0, 0, 0, 0, 0, 0, 0) << OptionBytes{0, 0, 0};
    // 0x7F in bits 8 to 15 sets each option but nBOOT1. The low byte 0x55 means level 1 and is
    // written as 0x00, since the field keeps the level and not the byte.
    QTest::newRow("RDP 0x55, other options set, high bits dropped")
        << OptionBytes{0xFFFF7F55, 0, 0} << fields_of(1, 1, 7, 1, 1, 1, 0, 0, 0)
        << OptionBytes{0x00007F00, 0, 0};
    QTest::newRow("RDP 0xCC") << OptionBytes{0x0000BECC, 0, 0}
                              << fields_of(1, 0, 7, 1, 1, 0, 1, 0, 0)
                              << OptionBytes{0x0000BE00, 0, 0};
    // Only exactly 0xAA is level 0; one bit off already counts as level 1.
    QTest::newRow("RDP 0xAB is not level 0")
        << OptionBytes{0x000000AB, 0, 0} << fields_of(1, 0, 0, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0, 0, 0};
    // From here to bit 15, each row sets one option bit on top of 0xAA, so two fields swapped or
    // shifted by a bit give a failing row.
    QTest::newRow("BOR_EN bit 8") << OptionBytes{0x000001AA, 0, 0}
                                  << fields_of(0, 1, 0, 0, 0, 0, 0, 0, 0)
                                  << OptionBytes{0x000001AA, 0, 0};
    // BOR_LEV is three bits wide, 9 to 11. This row and the next pin its lowest and highest bit:
    // 0x200 >> 9 is 1 and 0x800 >> 9 is 4.
    QTest::newRow("BOR_LEV 1 at bit 9")
        << OptionBytes{0x000002AA, 0, 0} << fields_of(0, 0, 1, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0x000002AA, 0, 0};
    QTest::newRow("BOR_LEV 4 at bit 11")
        << OptionBytes{0x000008AA, 0, 0} << fields_of(0, 0, 4, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0x000008AA, 0, 0};
    QTest::newRow("IWDG_SW bit 12")
        << OptionBytes{0x000010AA, 0, 0} << fields_of(0, 0, 0, 1, 0, 0, 0, 0, 0)
        << OptionBytes{0x000010AA, 0, 0};
    QTest::newRow("WWDG_SW bit 13")
        << OptionBytes{0x000020AA, 0, 0} << fields_of(0, 0, 0, 0, 1, 0, 0, 0, 0)
        << OptionBytes{0x000020AA, 0, 0};
    QTest::newRow("NRST_MODE bit 14")
        << OptionBytes{0x000040AA, 0, 0} << fields_of(0, 0, 0, 0, 0, 1, 0, 0, 0)
        << OptionBytes{0x000040AA, 0, 0};
    QTest::newRow("nBOOT1 bit 15")
        << OptionBytes{0x000080AA, 0, 0} << fields_of(0, 0, 0, 0, 0, 0, 1, 0, 0)
        << OptionBytes{0x000080AA, 0, 0};
    QTest::newRow("WRPR all ones")
        << OptionBytes{0x000000AA, 0, 0xFFFFFFFF} << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7FFF)
        << OptionBytes{0x000000AA, 0, 0x00007FFF};
    QTest::newRow("WRPR bit 15 and up never show")
        << OptionBytes{0x000000AA, 0, 0xFFFF8000} << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0x000000AA, 0, 0};
    QTest::newRow("SDKR start 5 end 31")
        << OptionBytes{0x000000AA, 0x00001F05, 0} << fields_of(0, 0, 0, 0, 0, 0, 0, 5, 31)
        << OptionBytes{0x000000AA, 0x00001F05, 0};
    QTest::newRow("SDKR bits 5-7 and 13-31 never show")
        << OptionBytes{0x000000AA, 0xFFFFE0E0, 0} << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0)
        << OptionBytes{0x000000AA, 0, 0};
}

void TestOptionBytes::decode_then_encode()
{
    QFETCH(OptionBytes, words);
    QFETCH(OptionByteFields, fields);
    QFETCH(OptionBytes, written);
    const OptionByteFields decoded = decode_option_bytes(words);
    // The decoded fields, not the expected ones, go on into encoding, so the second comparison
    // covers the whole way from chip word to written word.
    QCOMPARE(describe(decoded), describe(fields));
    QCOMPARE(describe(encode_option_bytes(decoded)), describe(written));
}

// Fields as the user leaves them, straight to the words Apply sends.
void TestOptionBytes::encode_fields_data()
{
    QTest::addColumn<OptionByteFields>("fields");
    QTest::addColumn<OptionBytes>("words");

    QTest::newRow("RDP level 1 over the factory fields")
        << fields_of(1, 0, 7, 1, 1, 0, 1, 31, 0) << OptionBytes{0x0000BE00, 0x0000001F, 0};
    // 40 is 0x28 and 2 << 8 is 0x200. Encoding keeps the sixth bit of the start, which decoding
    // cuts off, so 40 would read back as 8.
    QTest::newRow("start 40 with end 2 is not masked")
        << fields_of(0, 0, 0, 0, 0, 0, 0, 40, 2) << OptionBytes{0x000000AA, 0x00000228, 0};
    QTest::newRow("end above 31 spills upwards")
        << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0x12345) << OptionBytes{0x000000AA, 0x01234500, 0};
    QTest::newRow("largest start")
        << fields_of(0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0) << OptionBytes{0x000000AA, 0xFFFFFFFF, 0};
    for (int k = 0; k < wrp_group_count; ++k) {
        const QByteArray name = "only " + wrp_label_text(k).toLatin1();
        QTest::newRow(name.constData())
            << fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0, 1u << k) << OptionBytes{0x000000AA, 0, 1u << k};
    }
}

void TestOptionBytes::encode_fields()
{
    QFETCH(OptionByteFields, fields);
    QFETCH(OptionBytes, words);
    QCOMPARE(describe(encode_option_bytes(fields)), describe(words));
}

// Every value each widget can hold survives encode and decode, in every combination of the
// option combo boxes, every PCROP pair and every write-protection pattern.
void TestOptionBytes::every_field_value_round_trips()
{
    // Counts the combinations tried, so that a loop cut short fails at the end instead of passing
    // with less tested.
    int checked = 0;
    for (int rdp = 0; rdp <= 1; ++rdp)
        for (int bor_en = 0; bor_en <= 1; ++bor_en)
            for (int bor_lev = 0; bor_lev <= 7; ++bor_lev)
                for (int iwdg = 0; iwdg <= 1; ++iwdg)
                    for (int wwdg = 0; wwdg <= 1; ++wwdg)
                        for (int nrst = 0; nrst <= 1; ++nrst)
                            for (int nboot1 = 0; nboot1 <= 1; ++nboot1) {
                                const OptionByteFields f =
                                    fields_of(rdp, bor_en, bor_lev, iwdg, wwdg, nrst, nboot1, 0, 0);
                                const OptionByteFields back =
                                    decode_option_bytes(encode_option_bytes(f));
                                if (back != f)
                                    QFAIL(qPrintable(describe(f) + " came back as " +
                                                     describe(back)));
                                ++checked;
                            }
    // Stops at 31, the largest number five bits hold; encoding lets a larger one through, but
    // decoding does not return it.
    for (quint32 strt = 0; strt <= 31; ++strt)
        for (quint32 end = 0; end <= 31; ++end) {
            const OptionByteFields f = fields_of(0, 0, 0, 0, 0, 0, 0, strt, end);
            if (decode_option_bytes(encode_option_bytes(f)) != f)
                QFAIL(qPrintable(describe(f)));
            ++checked;
        }
    for (quint32 mask = 0; mask <= 0x7FFF; ++mask) {
        const OptionByteFields f = fields_of(0, 0, 0, 0, 0, 0, 0, 0, 0, mask);
        if (decode_option_bytes(encode_option_bytes(f)) != f)
            QFAIL(qPrintable(describe(f)));
        ++checked;
    }
    // 512 option combinations, 1024 PCROP pairs and 32768 write-protection masks, 34304 in all.
    // The three groups are tried one after another, so their counts add up and do not multiply.
    QCOMPARE(checked, 2 * 2 * 8 * 2 * 2 * 2 * 2 + 32 * 32 + 0x8000);
}

void TestOptionBytes::number_field_data()
{
    // A text that is not a plain number gives 0, the same as a real 0, so the caller cannot tell
    // the two apart. Blanks, tabs and line ends around the digits are ignored.
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");

    QTest::newRow("plain") << "12" << 12u;
    QTest::newRow("blanks around") << "  12 " << 12u;
    QTest::newRow("tab and line end") << "\t7\n" << 7u;
    QTest::newRow("leading zeros") << "007" << 7u;
    QTest::newRow("largest") << "4294967295" << 4294967295u;
    QTest::newRow("one above the largest") << "4294967296" << 0u;
    // Wrapping at 32 bits would give 1 here; the row before cannot show it, since 4294967296 would
    // wrap to 0 anyway.
    QTest::newRow("two above the largest") << "4294967297" << 0u;
    QTest::newRow("far above") << "123456789012345678901234567890" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("only blanks") << "   " << 0u;
    QTest::newRow("letters") << "abc" << 0u;
    QTest::newRow("digits then letters") << "12a" << 0u;
    QTest::newRow("hex form") << "0x1F" << 0u;
    QTest::newRow("minus") << "-5" << 0u;
    QTest::newRow("minus zero") << "-0" << 0u;
    QTest::newRow("blank inside") << "1 2" << 0u;
    QTest::newRow("decimal point") << "3.0" << 0u;
}

void TestOptionBytes::number_field()
{
    QFETCH(QString, text);
    QFETCH(quint32, value);
    QCOMPARE(parse_option_number_field(text), value);
}

void TestOptionBytes::read_reply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<OptionBytes>("words");
    QTest::addColumn<QStringList>("unreadable");

    const OptionBytes none{};
    const quint32 reset_optr = option_bytes_reset.optr;
    const quint32 reset_sdkr = option_bytes_reset.sdkr;
    QTest::newRow("labelled 0x words")
        << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000" << true
        << option_bytes_reset << QStringList();
    QTest::newRow("bare hex digits")
        << "FLASH_OPTR=0155BEAA,FLASH_SDKR=FF0000FF,FLASH_WRPR=00000000" << true
        << option_bytes_reset << QStringList();
    QTest::newRow("blank after each comma")
        << "FLASH_OPTR=0x0155BEAA, FLASH_SDKR=0xFF0000FF, FLASH_WRPR=0x00000000" << true
        << option_bytes_reset << QStringList();
    QTest::newRow("0X and lower-case digits, trailing blank")
        << "FLASH_OPTR=0X0155beaa,FLASH_SDKR=0Xff0000ff,FLASH_WRPR=0X1 " << true
        << OptionBytes{0x0155BEAA, 0xFF0000FF, 1} << QStringList();
    QTest::newRow("short numbers") << "FLASH_OPTR=0xAA,FLASH_SDKR=0x1F05,FLASH_WRPR=0x7FFF" << true
                                   << OptionBytes{0xAA, 0x1F05, 0x7FFF} << QStringList();
    // The limit is on the value, not on the number of digits: sixteen digits pass here because the
    // number fits 32 bits.
    QTest::newRow("leading zeros beyond eight digits")
        << "FLASH_OPTR=0x000000000155BEAA,FLASH_SDKR=0x1,FLASH_WRPR=0x2" << true
        << OptionBytes{0x0155BEAA, 1, 2} << QStringList();
    // A word the reply does not carry takes the reset word, never 0 (RDP level 1).
    QTest::newRow("unreadable OPTR") << "FLASH_OPTR=0xZZ,FLASH_SDKR=0x1,FLASH_WRPR=0x2" << true
                                     << OptionBytes{reset_optr, 1, 2} << QStringList{"FLASH_OPTR"};
    QTest::newRow("word above 32 bits")
        << "FLASH_OPTR=0x100000001,FLASH_SDKR=0x1,FLASH_WRPR=0x2" << true
        << OptionBytes{reset_optr, 1, 2} << QStringList{"FLASH_OPTR"};
    QTest::newRow("minus") << "FLASH_OPTR=-1,FLASH_SDKR=0x1,FLASH_WRPR=0x2" << true
                           << OptionBytes{reset_optr, 1, 2} << QStringList{"FLASH_OPTR"};
    // A piece must carry the label of its place. The two swapped words are both unreadable, while
    // the third, in its place, is still read as 3.
    QTest::newRow("labels in the wrong pieces")
        << "FLASH_SDKR=0x1,FLASH_OPTR=0x2,FLASH_WRPR=0x3" << true
        << OptionBytes{reset_optr, reset_sdkr, 3} << QStringList{"FLASH_OPTR", "FLASH_SDKR"};
    // Two commas make three pieces, and that is enough for a result even with nothing in them; the
    // rows with two or four pieces give none.
    QTest::newRow("three empty pieces") << ",," << true << option_bytes_reset
                                        << QStringList{"FLASH_OPTR", "FLASH_SDKR", "FLASH_WRPR"};
    // FLASH_WRPR resets to 0, so its word looks the same read or unread; only the unreadable list
    // tells the two apart.
    QTest::newRow("labels without numbers")
        << "FLASH_OPTR=,FLASH_SDKR=0x1,FLASH_WRPR=" << true << OptionBytes{reset_optr, 1, 0}
        << QStringList{"FLASH_OPTR", "FLASH_WRPR"};
    QTest::newRow("a label alone") << "FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x1,FLASH_WRPR" << true
                                   << OptionBytes{0x0000BEAA, 1, 0} << QStringList{"FLASH_WRPR"};
    QTest::newRow("two pieces") << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF" << false << none
                                << QStringList();
    QTest::newRow("four pieces")
        << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000,X=1" << false << none
        << QStringList();
    QTest::newRow("trailing comma makes four")
        << "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000," << false << none
        << QStringList();
    QTest::newRow("echoed command") << "qz32f030 0" << false << none << QStringList();
    QTest::newRow("empty") << "" << false << none << QStringList();
}

void TestOptionBytes::read_reply()
{
    QFETCH(QString, reply);
    QFETCH(bool, opens);
    QFETCH(OptionBytes, words);
    QFETCH(QStringList, unreadable);
    const std::optional<OptionWordsRead> read = read_options_reply(reply);
    QCOMPARE(read.has_value(), opens);
    // parse_options_read_reply() must agree with read_options_reply() on which replies give a
    // result and, further down, on the words.
    QCOMPARE(parse_options_read_reply(reply).has_value(), opens);
    if (!read)
        return;
    QCOMPARE(describe(read->words), describe(words));
    QCOMPARE(describe(*parse_options_read_reply(reply)), describe(words));
    QCOMPARE(read->unreadable, unreadable);
    // An unreadable word is not listed as missing: this holds for each row that gives a result,
    // also where a piece is empty.
    QVERIFY(read->missing.isEmpty());
}

void TestOptionBytes::protection_question_data()
{
    QTest::addColumn<int>("written_level");
    QTest::addColumn<int>("chip_level"); // -1: could not be read
    QTest::addColumn<QString>("question");

    const QString protect = "RDP level 1 turns read protection on: the flash can no longer be "
                            "read, and going back to level 0 erases it. Apply?";
    const QString erase = "Going from RDP level 1 to level 0 erases the whole flash. Apply?";
    QTest::newRow("0 stays 0") << 0 << 0 << QString();
    QTest::newRow("0 to 1") << 1 << 0 << protect;
    // Asks although the level does not change: writing level 1 brings the question whatever the
    // chip holds. Only a chip known to be at level 0 and kept there goes without one.
    QTest::newRow("1 stays 1") << 1 << 1 << protect;
    QTest::newRow("1 to 0") << 0 << 1 << erase;
    // An unknown level is treated as level 1, so a level 0 write warns of the erase rather than
    // going ahead unasked.
    QTest::newRow("unknown to 0") << 0 << -1 << erase;
    QTest::newRow("unknown to 1") << 1 << -1 << protect;
}

void TestOptionBytes::protection_question()
{
    QFETCH(int, written_level);
    QFETCH(int, chip_level);
    QFETCH(QString, question);
    // The table keeps a plain int, with -1 standing for an empty optional.
    const std::optional<int> chip = chip_level < 0 ? std::nullopt : std::optional<int>(chip_level);
    // The leading :: is needed: inside the class the bare name means the test slot, which hides
    // the free function.
    QCOMPARE(::protection_question(written_level, chip), question);
}

void TestOptionBytes::word_text_and_write_command()
{
    QCOMPARE(option_word_text(0), QStringLiteral("0x00000000"));
    QCOMPARE(option_word_text(0xBEAA), QStringLiteral("0x0000BEAA"));
    QCOMPARE(option_word_text(0xabcdef12u), QStringLiteral("0xABCDEF12"));
    // The words pass through decoding and encoding first, so the command carries 0x0000BEAA and
    // not the 0x0155BEAA of the reset word. All three words are sent, also one that is 0, and the
    // command ends with a carriage return and line feed.
    QCOMPARE(
        options_write_command(encode_option_bytes(decode_option_bytes(option_bytes_reset))),
        QStringLiteral("qz32f030 options_write 0 "
                       "FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000000\r\n"));
}

// Creates only a QCoreApplication, which is enough because no widget is built here.
QTEST_GUILESS_MAIN(TestOptionBytes)
#include "test_option_bytes.moc"
