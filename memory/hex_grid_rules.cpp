/*
 * Formats addresses and bytes for the grid and judges what a typed cell means. The functions keep
 * no state: decide_cell_edit() parses the text, compares it with the stored byte and returns a
 * verdict, leaving the bytes for the caller to change.
 */
#include "memory/hex_grid_rules.h"

#include "image/hex_digit.h"

namespace hex_grid {
namespace {

const char hex_digits[] = "0123456789abcdef";

} // namespace

int row_count(int byte_count)
{
    // Rounds up: 16 bytes fill one row, 17 need two.
    return byte_count <= 0 ? 1 : (byte_count - 1) / bytes_per_row + 1;
}

QString address_text(quint32 address)
{
    return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

QString byte_text(quint8 value)
{
    const QChar pair[2] = {QLatin1Char(hex_digits[value >> 4]),
                           QLatin1Char(hex_digits[value & 0xF])};
    return QString(pair, 2);
}

QChar ascii_char(quint8 byte)
{
    return (byte >= 32 && byte <= 126) ? QLatin1Char(static_cast<char>(byte)) : QLatin1Char('.');
}

bool parse_cell_number(const QString &text, qint32 *value)
{
    int pos = 0;
    bool negative = false;
    if (pos < text.size() &&
        (text.at(pos) == QLatin1Char('+') || text.at(pos) == QLatin1Char('-'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    // A lone "0" is left for the digit loop. "0x" with nothing after it is skipped whole and then
    // fails as empty.
    if (pos + 1 < text.size() && text.at(pos) == QLatin1Char('0') &&
        (text.at(pos + 1) == QLatin1Char('x') || text.at(pos + 1) == QLatin1Char('X')))
        pos += 2;
    if (pos >= text.size())
        return false;
    qint64 magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = qzimage::hex_digit_value(text.at(pos).unicode());
        if (digit < 0)
            return false;
        magnitude = magnitude * 16 + digit;
        // The magnitude may reach 0x80000000 because the lowest negative value needs it; the check
        // after the loop refuses it without a minus sign. Testing at each digit keeps long input
        // from overflowing.
        if (magnitude > 0x80000000LL)
            return false;
    }
    if (!negative && magnitude > 0x7FFFFFFFLL)
        return false;
    *value = static_cast<qint32>(negative ? -magnitude : magnitude);
    return true;
}

CellEdit decide_cell_edit(const QByteArray &bytes, qint64 offset, const QString &text)
{
    CellEdit edit;
    // This comes before the offset check, so text typed into a grid without bytes is ignored
    // rather than reported as out of range.
    if (bytes.isEmpty())
        return edit;
    const QString typed = text.trimmed();
    if (offset < 0 || offset >= bytes.size()) {
        if (!typed.isEmpty())
            edit.action = CellEdit::Action::OutOfRange;
        return edit;
    }
    // Filled in before the parse, so that a NotANumber verdict also carries the old value to put
    // back.
    edit.offset = static_cast<int>(offset);
    edit.old_value = static_cast<quint8>(bytes.at(edit.offset));
    qint32 number = 0;
    if (!parse_cell_number(typed, &number)) {
        edit.action = CellEdit::Action::NotANumber;
        return edit;
    }
    // Only the low byte is kept: "-1" stores 0xFF and "1234" stores 0x34.
    edit.value = static_cast<quint8>(number & 0xFF);
    edit.action =
        edit.value == edit.old_value ? CellEdit::Action::Unchanged : CellEdit::Action::Apply;
    return edit;
}

} // namespace hex_grid
