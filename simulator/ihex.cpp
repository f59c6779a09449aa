// Intel HEX records 00 to 05, every record's checksum checked (the end record's too).
#include "hex_digit.h"
#include "image.h"

#include <algorithm>

namespace qzsim {

namespace {

constexpr size_t max_sections = 512;

// Decodes ":" followed by hex pairs into bytes; false when any character is not a hex digit.
bool decode_record(const std::string &line, std::vector<uint8_t> &bytes)
{
    // The shortest record is eleven characters, as in ":00000001FF": the colon and five bytes for
    // count, address (two), type and checksum. The parity test leaves no half pair for the loop
    // below.
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        int hi = hex_digit_value(line[i]);
        int lo = hex_digit_value(line[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

} // namespace

// Data gathers in pending and moves to the image only when an end record arrives, so a file must
// close its last block of records to be accepted. Each failure goes through fail, which empties
// the image again.
bool parse_ihex(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag)
{
    image.sections.clear();
    std::vector<ImageSection> pending; // sections since the last end record
    uint32_t base = 0;                 // from record 02 or 04
    uint32_t next = 0;                 // address that continues the current section
    bool seen_end = false;
    bool after_end = false;

    auto fail = [&](const std::string &msg) {
        diag.errors.push_back(msg);
        image.sections.clear();
        return false;
    };

    size_t pos = 0;
    std::vector<uint8_t> rec;
    while (pos < content.size()) {
        size_t eol = pos;
        while (eol < content.size() && content[eol] != '\n')
            ++eol;
        std::string line(content.begin() + static_cast<long>(pos),
                         content.begin() + static_cast<long>(eol));
        pos = eol + 1;
        // Trailing blanks would upset the length test in decode_record. Leading blanks stay, so an
        // indented record is refused.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t\r");
        if (line.empty() || line[0] == '#' || first == std::string::npos)
            continue;

        if (!decode_record(line, rec))
            return fail("");
        const uint8_t count = rec[0];
        // The five extra bytes are count, address (two), type and checksum. This equality keeps
        // the reads of data below within rec.
        if (rec.size() != static_cast<size_t>(count) + 5)
            return fail("");
        // The sum runs over the checksum byte too, modulo 256, so an intact record gives zero:
        // 03+00+30+00+02+33+7A+1E is 0x100, which wraps to 0.
        uint8_t sum = 0;
        for (uint8_t b : rec)
            sum = static_cast<uint8_t>(sum + b);
        const uint32_t offset = static_cast<uint32_t>(rec[1]) << 8 | rec[2];
        const uint8_t type = rec[3];
        const uint8_t *data = rec.data() + 4;

        if (type > 5)
            return fail("unhandled IHEX record type: " + std::to_string(type));
        if (sum != 0)
            return fail("incorrect record checksum found in IHEX file");
        // Going on after an end record withdraws that end: the file needs another one, or it fails
        // as premature.
        if (after_end) {
            diag.warnings.push_back("continuing after end-of-file record: " + line.substr(0, 40));
            after_end = false;
            seen_end = false;
        }

        switch (type) {
        case 0: {
            const uint32_t address = base + offset;
            // A record that starts at next extends the last section: 16 bytes at 0x08000100 set
            // next to 0x08000110, and a record there is appended. A last section that is still
            // empty, left by a zero-length record, is given the new address instead of a
            // neighbour.
            if (pending.empty() || address != next || pending.back().data.empty()) {
                if (pending.empty() || !pending.back().data.empty()) {
                    if (image.sections.size() + pending.size() >= max_sections)
                        return fail("Too many sections found in IHEX file");
                    pending.push_back({});
                }
                pending.back().address = address;
            }
            pending.back().data.insert(pending.back().data.end(), data, data + count);
            next = address + count;
            break;
        }
        case 1:
            if (count != 0)
                return fail("");
            // Sections that stayed empty are dropped here, though they counted towards the limit
            // while pending.
            for (auto &s : pending)
                if (!s.data.empty())
                    image.sections.push_back(std::move(s));
            pending.clear();
            seen_end = true;
            after_end = true;
            base = 0;
            next = 0;
            break;
        case 2:
        case 4:
            if (count != 2)
                return fail("");
            // Type 2 holds a segment, so 0x1000 gives base 0x10000; type 4 holds the upper half,
            // so 0x0800 gives 0x08000000. As next is left alone, data that runs on across a base
            // change stays in one section.
            base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << (type == 2 ? 4 : 16);
            break;
        case 3:
        case 5:
            // Start addresses mean nothing to a flash programmer; they are only checked.
            if (count != 4)
                return fail("");
            break;
        }
    }
    if (!seen_end)
        return fail("premature end of IHEX file, no matching end-of-file record found");
    return true;
}

} // namespace qzsim
