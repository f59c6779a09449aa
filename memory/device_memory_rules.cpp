/*
 * Turns field text into a 32-bit number: the prefix picks the base, and one digit loop serves both
 * bases.
 */
#include "memory/device_memory_rules.h"

#include "image/hex_digit.h"

namespace device_memory {
namespace {

bool parse_digits(const QString &digits, int base, quint32 *value)
{
    if (digits.isEmpty())
        return false;
    quint64 result = 0;
    for (const QChar c : digits) {
        const int digit = qzimage::hex_digit_value(c.unicode());
        // The decoder also knows hex letters, so base 10 has to turn them down here: "1a" fails
        // without the prefix.
        if (digit < 0 || digit >= base)
            return false;
        result = result * static_cast<quint64>(base) + static_cast<quint64>(digit);
        // Tested after each digit, so the 64-bit sum cannot overflow on long input. A failure
        // leaves *value untouched.
        if (result > 0xFFFFFFFFULL)
            return false;
    }
    *value = static_cast<quint32>(result);
    return true;
}

} // namespace

bool parse_read_field(const QString &text, quint32 *value)
{
    if (text.startsWith(QLatin1String("0x")))
        return parse_digits(text.mid(2), 16, value);
    return parse_digits(text, 10, value);
}

} // namespace device_memory
