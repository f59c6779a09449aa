/*
 * Converts the three option words between their text form, their numeric form and the per-widget
 * fields. A reply is split and read into words, decode turns the words into fields for the editor,
 * and encode and options_write_command take the edited fields back to a command. The rest supplies
 * combo box texts and widget names, whose order and spelling tie the form to the fields. The
 * functions keep no state beyond constant tables built on first use.
 */
#include "optionbytes/option_bytes.h"

#include <QRegularExpression>

#include <initializer_list>

namespace {

// Masks before shifting so a value cannot reach neighbouring fields: bit(5, 3, 9) is 0xA00, and an
// index of -1 fills its field with ones, giving 0xE00 there. The width must stay below 32.
quint32 bit(int value, int width, int shift)
{
    return (quint32(value) & ((1u << width) - 1u)) << shift;
}

int field_at(quint32 word, int width, int shift)
{
    return int((word >> shift) & ((1u << width) - 1u));
}

// Digits only after trimming: no sign, no blanks inside, and at most 32 bits.
std::optional<quint32> read_unsigned(const QString &text, int base,
                                     const QRegularExpression &digits)
{
    // Needed besides toULongLong, which would itself accept a sign.
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    // The conversion is done in 64 bits so that the limit can be tested: 4294967295 passes and
    // 4294967296 does not.
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

} // namespace

bool operator==(const OptionBytes &a, const OptionBytes &b)
{
    return a.optr == b.optr && a.sdkr == b.sdkr && a.wrpr == b.wrpr;
}

// A field added to the struct has to be added here as well, or changes to it go unnoticed.
bool operator==(const OptionByteFields &a, const OptionByteFields &b)
{
    return a.rdp_level == b.rdp_level && a.bor_en == b.bor_en && a.bor_lev == b.bor_lev &&
           a.iwdg_sw == b.iwdg_sw && a.wwdg_sw == b.wwdg_sw && a.nrst_mode == b.nrst_mode &&
           a.nboot1 == b.nboot1 && a.sdk_strt == b.sdk_strt && a.sdk_end == b.sdk_end &&
           a.wrp == b.wrp;
}

// The reset word 0x0155BEAA gives nboot1 1, nrst_mode 0, both watchdog fields 1, bor_lev 7, bor_en
// 0 and RDP level 0. The reset sdkr 0xFF0000FF gives start 31 and end 0. Bits outside these fields
// are dropped.
OptionByteFields decode_option_bytes(const OptionBytes &words)
{
    OptionByteFields fields;
    fields.nboot1 = field_at(words.optr, 1, 15);
    fields.nrst_mode = field_at(words.optr, 1, 14);
    fields.wwdg_sw = field_at(words.optr, 1, 13);
    fields.iwdg_sw = field_at(words.optr, 1, 12);
    fields.bor_lev = field_at(words.optr, 3, 9);
    fields.bor_en = field_at(words.optr, 1, 8);
    // One byte value alone means level 0; the other 255 all decode as level 1.
    fields.rdp_level = (words.optr & 0xFFu) == 0xAAu ? 0 : 1;
    fields.sdk_strt = words.sdkr & 0x1Fu;
    fields.sdk_end = (words.sdkr >> 8) & 0x1Fu;
    for (int k = 0; k < wrp_group_count; ++k)
        fields.wrp[size_t(k)] = (words.wrpr >> k) & 1u;
    return fields;
}

// Does not always restore the decoded words: 0x0155BEAA comes back as 0x0000BEAA and 0xFF0000FF as
// 0x0000001F. Compare fields, not words, to find out whether the user changed anything.
OptionBytes encode_option_bytes(const OptionByteFields &fields)
{
    OptionBytes words;
    words.optr = bit(fields.nboot1, 1, 15) | bit(fields.nrst_mode, 1, 14) |
                 bit(fields.wwdg_sw, 1, 13) | bit(fields.iwdg_sw, 1, 12) |
                 bit(fields.bor_lev, 3, 9) | bit(fields.bor_en, 1, 8) |
                 (fields.rdp_level == 0 ? 0xAAu : 0x00u);
    // Passed through as entered: a start above 31 spills into the bits above it.
    words.sdkr = fields.sdk_strt | (fields.sdk_end << 8);
    // Bit k stands for sectors 4k to 4k+3, so ticking group 2 alone gives 0x00000004 for sectors 8
    // to 11.
    for (int k = 0; k < wrp_group_count; ++k)
        if (fields.wrp[size_t(k)])
            words.wrpr |= 1u << k;
    return words;
}

QString option_word_text(quint32 word)
{
    return QString::asprintf("0x%08X", word);
}

quint32 parse_option_number_field(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    return read_unsigned(text.trimmed(), 10, decimal).value_or(0);
}

// read_option_words pairs these names with its words by index, so the two orders must match.
const QStringList &option_word_names()
{
    static const QStringList names{QStringLiteral("FLASH_OPTR"), QStringLiteral("FLASH_SDKR"),
                                   QStringLiteral("FLASH_WRPR")};
    return names;
}

std::optional<quint32> read_option_hex_word(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    QString number = text.trimmed();
    // Only one prefix is removed. A bare 0x leaves nothing and 0x0x1F leaves an x, and the digit
    // pattern refuses both.
    if (number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number.remove(0, 2);
    return read_unsigned(number, 16, hex);
}

quint32 parse_option_hex_word(const QString &text)
{
    return read_option_hex_word(text).value_or(0);
}

OptionWordsRead read_option_words(const QString &optr_text, const QString &sdkr_text,
                                  const QString &wrpr_text)
{
    OptionWordsRead read;
    // Starts from the reset words, and the loop overwrites a word only after it has been read
    // successfully.
    read.words = option_bytes_reset;
    const struct {
        const QString &text;
        quint32 OptionBytes::*word;
    } words[] = {{optr_text, &OptionBytes::optr},
                 {sdkr_text, &OptionBytes::sdkr},
                 {wrpr_text, &OptionBytes::wrpr}};
    for (int i = 0; i < 3; ++i) {
        const QString &name = option_word_names()[i];
        if (words[i].text.trimmed().isEmpty())
            read.missing.append(name);
        else if (const std::optional<quint32> value = read_option_hex_word(words[i].text))
            read.words.*words[i].word = *value;
        else
            read.unreadable.append(name);
    }
    return read;
}

std::optional<OptionWordsRead> read_options_reply(const QString &reply)
{
    QStringList pieces = reply.split(QLatin1Char(','));
    // Too few or too many commas reject the whole reply; a bad word inside three pieces only marks
    // that word.
    if (pieces.size() != 3)
        return std::nullopt;
    // Labels are matched by position: one in the wrong piece stays and spoils that word.
    OptionWordsRead read = read_option_words(pieces[0].remove(QStringLiteral("FLASH_OPTR=")),
                                             pieces[1].remove(QStringLiteral("FLASH_SDKR=")),
                                             pieces[2].remove(QStringLiteral("FLASH_WRPR=")));
    // The chip always sends all three: one it did not carry is as unreadable as garbage.
    QStringList not_carried;
    // Going through the names keeps the list in travel order. For
    // FLASH_OPTR=0x0155BEAA,,FLASH_WRPR=zz it holds FLASH_SDKR and FLASH_WRPR, and both words have
    // their reset values.
    for (const QString &name : option_word_names())
        if (read.missing.contains(name) || read.unreadable.contains(name))
            not_carried.append(name);
    read.missing.clear();
    read.unreadable = not_carried;
    return read;
}

// Drops the list of unreadable names, so a caller cannot tell a reset value filled in here from
// one the chip sent.
std::optional<OptionBytes> parse_options_read_reply(const QString &reply)
{
    const std::optional<OptionWordsRead> read = read_options_reply(reply);
    if (!read)
        return std::nullopt;
    return read->words;
}

QString protection_question(int written_level, std::optional<int> chip_level)
{
    if (written_level != 0)
        return QStringLiteral("RDP level 1 turns read protection on: the flash can no longer "
                              "be read, and going back to level 0 erases it. Apply?");
    // An unknown level counts as level 1 and asks; only a chip known to be at level 0 gets level 0
    // written without a question.
    if (chip_level.value_or(1) != 0)
        return QStringLiteral("Going from RDP level 1 to level 0 erases the whole flash. Apply?");
    return QString();
}

QString options_write_command(const OptionBytes &words)
{
    return QStringLiteral("qz32f030 options_write 0 FLASH_OPTR=%1,FLASH_SDKR=%2,FLASH_WRPR=%3\r\n")
        .arg(option_word_text(words.optr), option_word_text(words.sdkr),
             option_word_text(words.wrpr));
}

namespace {

// Each item is marked for the translation tools (lupdate) under the items' context.
QStringList utf8_items(std::initializer_list<const char *> texts)
{
    QStringList items;
    // QT_TRANSLATE_NOOP only marks a literal and returns it unchanged, so these lists hold the
    // source texts, and translating them is left to the code that shows them.
    for (const char *text : texts)
        items.append(QString::fromUtf8(text));
    return items;
}

} // namespace

// The static list is built once and lives until the program ends, which the references held by
// option_combo_lists depend on. The same goes for the item lists that follow.
const QStringList &nboot1_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "0 从SRAM启动(BOOT0=1)"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "1 从System memory启动(BOOT0=1)")});
    return items;
}

const QStringList &nrst_mode_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "0 GPIO功能"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "1 仅复位输入")});
    return items;
}

const QStringList &wwdg_sw_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "0 硬件watchdog"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "1 软件watchdog")});
    return items;
}

const QStringList &iwdg_sw_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "0 硬件IWDG"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "1 软件IWDG")});
    return items;
}

// The index is the raw three-bit value, so the items must stay in binary order: index 5 is the
// item that begins with 101.
const QStringList &bor_lev_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "000 上升阈值1.8V,下降阈值1.7V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "001 上升阈值2.0V,下降阈值1.9V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "010 上升阈值2.2V,下降阈值2.1V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "011 上升阈值2.4V,下降阈值2.3V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "100 上升阈值2.6V,下降阈值2.5V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "101 上升阈值2.8V,下降阈值2.7V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "110 上升阈值3.0V,下降阈值2.9V"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "111 上升阈值3.2V,下降阈值3.1V")});
    return items;
}

const QStringList &bor_en_items()
{
    // The second item has a blank before 使能 and the first has none, as on the chip's sheet.
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "0 BOR不使能"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "1 BOR 使能")});
    return items;
}

const QStringList &rdp_items()
{
    static const QStringList items =
        utf8_items({QT_TRANSLATE_NOOP("OptionByteItems", "level 0,读保护无效"),
                    QT_TRANSLATE_NOOP("OptionByteItems", "level 1,读保护有效")});
    return items;
}

// Each row ties a combo box name to its items and, through a member pointer, to the field it
// edits, so a form can handle all seven in one loop.
const std::array<OptionComboList, 7> &option_combo_lists()
{
    static const std::array<OptionComboList, 7> lists{{
        {"comboBox_nBOOT1", nboot1_items(), true, &OptionByteFields::nboot1},
        {"comboBox_NRST_MODE", nrst_mode_items(), false, &OptionByteFields::nrst_mode},
        {"comboBox_WWDG_SW", wwdg_sw_items(), false, &OptionByteFields::wwdg_sw},
        {"comboBox_IWDG_SW", iwdg_sw_items(), false, &OptionByteFields::iwdg_sw},
        {"comboBox_BOR_LEV", bor_lev_items(), true, &OptionByteFields::bor_lev},
        {"comboBox_BOR_EN", bor_en_items(), false, &OptionByteFields::bor_en},
        {"comboBox_RDP", rdp_items(), true, &OptionByteFields::rdp_level},
    }};
    return lists;
}

// The result must match the object name in the form exactly: group 0 gives checkBox_sec_0_3 and
// group 14, the last, gives checkBox_sec_56_59.
QString wrp_check_box_name(int group)
{
    return QStringLiteral("checkBox_sec_%1_%2").arg(4 * group).arg(4 * group + 3);
}

QString wrp_label_name(int group)
{
    return QStringLiteral("label_sec_%1_%2").arg(4 * group).arg(4 * group + 3);
}

QString wrp_label_text(int group)
{
    return QStringLiteral("sector %1-%2:").arg(4 * group).arg(4 * group + 3);
}
