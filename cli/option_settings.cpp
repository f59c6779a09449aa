/*
 * Turns FIELD=VALUE texts into changes of the three option words, and the words back into named
 * values. One table drives both directions: parsing finds a row and checks the value against it,
 * applying uses the row's word and mask, and describing walks the rows in order. A parsed setting
 * refers to its field by row index, so it means something only together with this table. Three
 * rows have no plain int member and are handled by their index in each place.
 */
#include "cli/option_settings.h"

#include <QRegularExpression>

namespace option_settings {
namespace {

enum class Word { Optr, Sdkr, Wrpr };

// One named field: where its bits are and what values it takes. The bit positions of the
// values are the codec's; the masks only say which bits the field owns in its word.
struct Field {
    const char *name;
    Word word;
    quint32 mask;
    // Highest value accepted, inclusive. The WRP row's 0 is not consulted, since its value is
    // parsed as text before the range check.
    quint32 largest;
    int OptionByteFields::*member; // null for the two PCROP numbers and WRP
};

const Field fields[] = {
    {"nBOOT1", Word::Optr, 0x00008000, 1, &OptionByteFields::nboot1},
    {"NRST_MODE", Word::Optr, 0x00004000, 1, &OptionByteFields::nrst_mode},
    {"WWDG_SW", Word::Optr, 0x00002000, 1, &OptionByteFields::wwdg_sw},
    {"IWDG_SW", Word::Optr, 0x00001000, 1, &OptionByteFields::iwdg_sw},
    {"BOR_LEV", Word::Optr, 0x00000E00, 7, &OptionByteFields::bor_lev},
    {"BOR_EN", Word::Optr, 0x00000100, 1, &OptionByteFields::bor_en},
    // Level 0 is the byte 0xAA, level 1 any other: the whole byte belongs to the field.
    {"RDP", Word::Optr, 0x000000FF, 1, &OptionByteFields::rdp_level},
    {"PCROP_STRT", Word::Sdkr, 0x0000001F, 31, nullptr},
    {"PCROP_END", Word::Sdkr, 0x00001F00, 31, nullptr},
    {"WRP", Word::Wrpr, 0x00007FFF, 0, nullptr},
};
// These are row positions in the table above, counted from 0. Adding or moving a row ahead of them
// means changing them too, or the code would go through a null member pointer.
constexpr int pcrop_start = 7;
constexpr int pcrop_end = 8;
constexpr int wrp = 9;

quint32 &word_of(OptionBytes &words, Word word)
{
    return word == Word::Optr ? words.optr : word == Word::Sdkr ? words.sdkr : words.wrpr;
}

// "none", "all" or groups of four sectors as the editor labels them: "0-3,8-11".
bool parse_wrp(const QString &value, OptionByteFields *target)
{
    // Starting from all clear makes the value the complete set: groups that are not named end up
    // off, whatever was set before.
    target->wrp.fill(false);
    if (value == QLatin1String("none"))
        return true;
    if (value == QLatin1String("all")) {
        target->wrp.fill(true);
        return true;
    }
    for (const QString &group : value.split(QLatin1Char(','))) {
        static const QRegularExpression range(QStringLiteral("^(\\d+)-(\\d+)$"));
        const QRegularExpressionMatch match = range.match(group.trimmed());
        if (!match.hasMatch())
            return false;
        const int first = match.captured(1).toInt();
        const int last = match.captured(2).toInt();
        // Each group must be exactly one block of four: "8-11" passes and sets flag 8 / 4 = 2,
        // while "4-11" is refused and has to be written "4-7,8-11". Naming a group twice changes
        // nothing.
        if (first % 4 != 0 || last != first + 3 || first / 4 >= wrp_group_count)
            return false;
        target->wrp[size_t(first / 4)] = true;
    }
    return true;
}

} // namespace

// Fills *error only when it returns nothing. Field names match in any case; spaces around the
// value are dropped, but not those around the name.
std::optional<Setting> parse(const QString &text, QString *error)
{
    // Without an equals sign this is -1 and with an empty name 0; the equals > 0 test below lets
    // neither match a field.
    const int equals = text.indexOf(QLatin1Char('='));
    const QString name = text.left(equals);
    const QString value = text.mid(equals + 1).trimmed();
    int index = -1;
    for (int i = 0; i < int(std::size(fields)); ++i)
        if (equals > 0 && name.compare(QLatin1String(fields[i].name), Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0) {
        QStringList names;
        for (const Field &field : fields)
            names.append(QLatin1String(field.name));
        *error = QStringLiteral("--set takes FIELD=VALUE with FIELD one of %1, not \"%2\"")
                     .arg(names.join(QStringLiteral(", ")), text);
        return std::nullopt;
    }
    // Only the member belonging to this field is filled in; the rest of the value keeps its
    // defaults and must not be read.
    Setting setting{index, {}, text};
    if (index == wrp) {
        if (!parse_wrp(value, &setting.value)) {
            *error = QStringLiteral("WRP takes none, all or sector groups such as 0-3,8-11, "
                                    "not \"%1\"")
                         .arg(value);
            return std::nullopt;
        }
        return setting;
    }
    bool ok = false;
    // Decimal only, so "0x3" and "-1" fail here, and BOR_LEV=8 fails against its largest value, 7.
    const uint number = value.toUInt(&ok, 10);
    if (!ok || number > fields[index].largest) {
        *error = QStringLiteral("%1 takes 0 to %2, not \"%3\"")
                     .arg(QLatin1String(fields[index].name))
                     .arg(fields[index].largest)
                     .arg(value);
        return std::nullopt;
    }
    if (index == pcrop_start)
        setting.value.sdk_strt = number;
    else if (index == pcrop_end)
        setting.value.sdk_end = number;
    else
        setting.value.*(fields[index].member) = int(number);
    return setting;
}

// Settings take effect in list order, so the last one for a field wins.
OptionBytes apply(const OptionBytes &read, const QList<QString> &settings, QString *error)
{
    OptionBytes words = read;
    for (const QString &text : settings) {
        const std::optional<Setting> setting = parse(text, error);
        // One bad setting drops the earlier ones as well: the caller gets the words as read, with
        // *error saying why.
        if (!setting)
            return read;
        // The field's new value in place of the decoded one, encoded, and only its own bits
        // taken over.
        const Field &field = fields[setting->field];
        // Decoded from the words changed so far, not from those read, so that settings add up.
        OptionByteFields decoded = decode_option_bytes(words);
        if (setting->field == wrp)
            decoded.wrp = setting->value.wrp;
        else if (setting->field == pcrop_start)
            decoded.sdk_strt = setting->value.sdk_strt;
        else if (setting->field == pcrop_end)
            decoded.sdk_end = setting->value.sdk_end;
        else
            decoded.*(field.member) = setting->value.*(field.member);
        OptionBytes encoded = encode_option_bytes(decoded);
        quint32 &target = word_of(words, field.word);
        // Bits outside the mask stay as they were, even where encoding would write them
        // differently. With mask 0x0E00, a word 0xFEAA and encoded bits 0x0600, the result is
        // 0xF0AA | 0x0600 = 0xF6AA.
        target = (target & ~field.mask) | (word_of(encoded, field.word) & field.mask);
    }
    return words;
}

// Compares decoded levels and not raw bytes, so a change between two RDP bytes that both mean
// level 1 counts as unchanged.
Protection protection_change(const OptionBytes &from, const OptionBytes &to)
{
    const int before = decode_option_bytes(from).rdp_level;
    const int after = decode_option_bytes(to).rdp_level;
    if (before == after)
        return Protection::Unchanged;
    return after > before ? Protection::Raised : Protection::Lowered;
}

// Writes the form that parse_wrp reads: groups 0 and 2 give "0-3,8-11". With every group set it
// lists them all rather than saying "all".
QString wrp_text(const OptionByteFields &decoded)
{
    QStringList groups;
    for (int k = 0; k < wrp_group_count; ++k)
        if (decoded.wrp[size_t(k)])
            groups.append(QStringLiteral("%1-%2").arg(4 * k).arg(4 * k + 3));
    return groups.isEmpty() ? QStringLiteral("none") : groups.join(QLatin1Char(','));
}

QList<QPair<QString, QString>> describe(const OptionBytes &words)
{
    const OptionByteFields decoded = decode_option_bytes(words);
    QList<QPair<QString, QString>> lines;
    // The index decides before the member is used, because the three special rows hold a null
    // pointer there.
    for (int i = 0; i < int(std::size(fields)); ++i) {
        QString value;
        if (i == wrp)
            value = wrp_text(decoded);
        else if (i == pcrop_start)
            value = QString::number(decoded.sdk_strt);
        else if (i == pcrop_end)
            value = QString::number(decoded.sdk_end);
        else
            value = QString::number(decoded.*(fields[i].member));
        lines.append({QLatin1String(fields[i].name), value});
    }
    // The raw words come after the fields, so bits that no field names can be seen too.
    lines.append({QStringLiteral("FLASH_OPTR"), option_word_text(words.optr)});
    lines.append({QStringLiteral("FLASH_SDKR"), option_word_text(words.sdkr)});
    lines.append({QStringLiteral("FLASH_WRPR"), option_word_text(words.wrpr)});
    return lines;
}

} // namespace option_settings
