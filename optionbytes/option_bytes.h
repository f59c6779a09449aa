#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

// The chip's three option-byte words: user options and read protection, the protected code
// range, and write protection per group of four sectors.
struct OptionBytes {
    quint32 optr = 0; // FLASH_OPTR
    quint32 sdkr = 0; // FLASH_SDKR
    quint32 wrpr = 0; // FLASH_WRPR
};

bool operator==(const OptionBytes &a, const OptionBytes &b);
inline bool operator!=(const OptionBytes &a, const OptionBytes &b)
{
    return !(a == b);
}

constexpr int wrp_group_count = 15; // sectors 0..59 in groups of four; 60..63 have no bit

// The words decoded into one value per editor widget: combo indices, the two PCROP numbers
// and the fifteen write-protection boxes.
struct OptionByteFields {
    int rdp_level = 0; // 0: RDP byte 0xAA, 1: anything else
    int bor_en = 0;
    int bor_lev = 0; // 0..7
    int iwdg_sw = 0;
    int wwdg_sw = 0;
    int nrst_mode = 0;
    int nboot1 = 0;
    quint32 sdk_strt = 0;
    quint32 sdk_end = 0;
    std::array<bool, wrp_group_count> wrp{};
};

bool operator==(const OptionByteFields &a, const OptionByteFields &b);
inline bool operator!=(const OptionByteFields &a, const OptionByteFields &b)
{
    return !(a == b);
}

// The chip's factory words.
constexpr OptionBytes option_bytes_reset{0x0155BEAA, 0xFF0000FF, 0x00000000};

OptionByteFields decode_option_bytes(const OptionBytes &words);
// Built from the fields alone: bits that no widget shows go out as 0, and any RDP level
// other than 0 is written as 0x00. The PCROP numbers are not masked to their five bits.
OptionBytes encode_option_bytes(const OptionByteFields &fields);

// "0x" + eight upper-case hex digits, the form in which the words travel as text.
QString option_word_text(quint32 word);

// A PCROP field's text: trimmed, unsigned 32-bit decimal; anything else reads as 0.
quint32 parse_option_number_field(const QString &text);

// "FLASH_OPTR", "FLASH_SDKR", "FLASH_WRPR": the words' names in the order they travel.
const QStringList &option_word_names();

// One hex word, white space around it ignored, "0x"/"0X" optional; nothing for anything else.
std::optional<quint32> read_option_hex_word(const QString &text);
// The same with 0 for anything that is not such a word.
quint32 parse_option_hex_word(const QString &text);

// The three words taken from texts that may lack some of them. A word that is missing (empty
// text) or unreadable takes the chip's reset word: a word read as 0 would be RDP level 1 and
// turn read protection on at the next write. The names of those words are listed.
struct OptionWordsRead {
    OptionBytes words;
    QStringList missing;
    QStringList unreadable;
};
OptionWordsRead read_option_words(const QString &optr_text, const QString &sdkr_text,
                                  const QString &wrpr_text);

// The reply of "options_read" with its keyword already removed:
// "FLASH_OPTR=0x...,FLASH_SDKR=0x...,FLASH_WRPR=0x...". Nothing unless it splits into exactly
// three comma-separated pieces; a word the reply does not carry as a hex number is listed
// among the unreadable ones (missing is left empty) and takes its reset word.
std::optional<OptionWordsRead> read_options_reply(const QString &reply);
// Its words alone.
std::optional<OptionBytes> parse_options_read_reply(const QString &reply);

// Before an Apply writes RDP `written_level`: the question to ask, or an empty text when none
// is needed. Level 1 always asks, since the flash can then no longer be read. Level 0 asks
// when the chip is at level 1, or when its level could not be read (`chip_level` empty),
// since leaving level 1 erases the whole flash.
QString protection_question(int written_level, std::optional<int> chip_level);

// "qz32f030 options_write 0 FLASH_OPTR=0x...,FLASH_SDKR=0x...,FLASH_WRPR=0x...\r\n"
QString options_write_command(const OptionBytes &words);
inline const QString options_read_command = QStringLiteral("qz32f030 options_read 0\r\n");

// Combo box items, index n standing for field value n (level n for RDP). Their texts are
// Chinese, as on the chip's sheet; a translation may give them in another language under the
// context below (translations/option_texts_en.ts).
inline constexpr char option_items_context[] = "OptionByteItems";
const QStringList &nboot1_items();
const QStringList &nrst_mode_items();
const QStringList &wwdg_sw_items();
const QStringList &iwdg_sw_items();
const QStringList &bor_lev_items();
const QStringList &bor_en_items();
const QStringList &rdp_items();

// Each option combo box as it appears in a form: object name, items, and whether it widens
// to its longest item. Listed top to bottom.
struct OptionComboList {
    const char *object_name;
    const QStringList &items;
    bool adjust_to_contents;
    int OptionByteFields::*field;
};
const std::array<OptionComboList, 7> &option_combo_lists();

inline const QString sdk_strt_edit_name = QStringLiteral("lineEdit_SDK_STRT");
inline const QString sdk_end_edit_name = QStringLiteral("lineEdit_SDK_END");

// "checkBox_sec_0_3" .. "checkBox_sec_56_59", "label_sec_0_3" .., "sector 0-3:" ..
QString wrp_check_box_name(int group);
QString wrp_label_name(int group);
QString wrp_label_text(int group);
