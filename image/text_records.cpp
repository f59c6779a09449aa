/*
 * Converts between hexadecimal text and bytes, grows segments from consecutive records and builds
 * diagnostics that name a line, for the readers and writers of text formats.
 */
#include "image/text_records.h"

#include "image/hex_digit.h"

namespace qzimage::text_records {

bool decode_pairs(std::string_view digits, std::vector<uint8_t> &out, std::string &why)
{
    out.clear();
    out.reserve(digits.size() / 2);
    // Digits are checked before the length is, so a stray character is reported ahead of an odd
    // count, and out stays empty on either failure.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (hex_digit_value(digits[i]) < 0) {
            const auto c = static_cast<unsigned char>(digits[i]);
            why = c >= 32 && c < 127 ? "'" + std::string(1, digits[i]) + "'" : "byte 0x" + hex2(c);
            why += " is not a hexadecimal digit";
            return false;
        }
    }
    if (digits.size() % 2 != 0) {
        why = "odd number of hexadecimal digits";
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(
            static_cast<uint8_t>(hex_digit_value(digits[i]) << 4 | hex_digit_value(digits[i + 1])));
    return true;
}

// Only the low eight bits show: 0x1FF gives "FF".
std::string hex2(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

void append_at(std::vector<Segment> &segments, uint32_t address, const uint8_t *bytes,
               std::size_t count)
{
    if (count == 0)
        return;
    // Only the last segment can grow, which keeps file order. The sum is 64-bit so that data
    // ending at 0x100000000 is not continued by a record at address 0.
    if (segments.empty() ||
        uint64_t(segments.back().address) + segments.back().bytes.size() != address)
        segments.push_back({address, {}});
    segments.back().bytes.insert(segments.back().bytes.end(), bytes, bytes + count);
}

Diagnostic at_line(Problem problem, std::size_t line, std::string_view record,
                   const std::string &what)
{
    Diagnostic d;
    d.problem = problem;
    d.line = line;
    d.record = std::string(record);
    d.message = "line " + std::to_string(line) + ": " + what;
    return d;
}

} // namespace qzimage::text_records
