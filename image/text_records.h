// What Intel HEX and S-record files share: one record a line, hex digit pairs, and the same
// habits of loaders about blank lines, comments and line ends.
#pragma once

#include "image/image.h"

#include <string>
#include <string_view>

namespace qzimage::text_records {

// Calls `each(line_number, record)` for every line that holds a record, the record without
// its line end and trailing blanks; blank lines and lines starting with "#" are skipped.
// Stops early when `each` returns false; returns the number of the last line seen.
template <class Each> std::size_t for_each_record(const uint8_t *data, std::size_t size, Each each)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::size_t line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view record = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        while (!record.empty() &&
               (record.back() == '\r' || record.back() == ' ' || record.back() == '\t'))
            record.remove_suffix(1);
        while (!record.empty() && (record.front() == ' ' || record.front() == '\t'))
            record.remove_prefix(1);
        if (record.empty() || record.front() == '#')
            continue;
        if (!each(line, record))
            break;
    }
    return line;
}

// Decodes hex digit pairs into `out`; on failure names the problem in `why`.
bool decode_pairs(std::string_view digits, std::vector<uint8_t> &out, std::string &why);

// Two upper-case hex digits.
std::string hex2(unsigned value);

// Adds bytes at `address` to the last segment when they continue it, else as a new one.
void append_at(std::vector<Segment> &segments, uint32_t address, const uint8_t *bytes,
               std::size_t count);

// A diagnostic at a line, its message prefixed by "line N: ".
Diagnostic at_line(Problem problem, std::size_t line, std::string_view record,
                   const std::string &what);

} // namespace qzimage::text_records
