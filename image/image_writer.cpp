// Intel HEX and S-record files from an image's segments, for Save As: 16 data bytes a record,
// every byte at the address it has in the image, lines ending in CR LF as most tools write.
#include "image/image.h"
#include "image/text_records.h"

#include <algorithm>

namespace qzimage {
namespace {

constexpr std::size_t bytes_per_record = 16;

// One record: the bytes given, then their checksum as `checksum` makes it from their sum.
std::string record_text(const std::string &start, const std::vector<uint8_t> &bytes,
                        uint8_t (*checksum)(unsigned sum))
{
    std::string text = start;
    unsigned sum = 0;
    for (const uint8_t byte : bytes) {
        text += text_records::hex2(byte);
        sum += byte;
    }
    return text + text_records::hex2(checksum(sum)) + "\r\n";
}

uint8_t hex_checksum(unsigned sum)
{
    return static_cast<uint8_t>(0x100 - (sum & 0xff));
}

uint8_t srecord_checksum(unsigned sum)
{
    return static_cast<uint8_t>(~sum & 0xff);
}

std::vector<uint8_t> big_endian(uint32_t value, int bytes)
{
    std::vector<uint8_t> out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

} // namespace

std::string write_intel_hex(const std::vector<Segment> &segments)
{
    std::string text;
    bool have_upper = false;
    uint32_t upper = 0;
    for (const Segment &segment : memory_layout(segments)) {
        std::size_t done = 0;
        while (done < segment.bytes.size()) {
            const uint32_t address = segment.address + static_cast<uint32_t>(done);
            if (!have_upper || address >> 16 != upper) {
                upper = address >> 16;
                have_upper = true;
                std::vector<uint8_t> extended{2, 0, 0, 4};
                const auto upper_bytes = big_endian(upper, 2);
                extended.insert(extended.end(), upper_bytes.begin(), upper_bytes.end());
                text += record_text(":", extended, hex_checksum);
            }
            // A record stays inside its 64 KiB block: its address has 16 bits.
            const std::size_t to_block_end = 0x10000 - (address & 0xffff);
            const std::size_t count =
                std::min({bytes_per_record, segment.bytes.size() - done, to_block_end});
            std::vector<uint8_t> record{static_cast<uint8_t>(count),
                                        static_cast<uint8_t>(address >> 8),
                                        static_cast<uint8_t>(address), 0};
            record.insert(record.end(), segment.bytes.begin() + static_cast<std::ptrdiff_t>(done),
                          segment.bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
            text += record_text(":", record, hex_checksum);
            done += count;
        }
    }
    return text + ":00000001FF\r\n";
}

std::string write_srecord(const std::vector<Segment> &segments, const std::string &header)
{
    const std::string name = header.substr(0, 252); // the byte count must fit in a byte
    std::vector<uint8_t> head{static_cast<uint8_t>(name.size() + 3), 0, 0};
    head.insert(head.end(), name.begin(), name.end());
    std::string text = record_text("S0", head, srecord_checksum);
    unsigned long records = 0;
    for (const Segment &segment : memory_layout(segments)) {
        for (std::size_t done = 0; done < segment.bytes.size(); done += bytes_per_record) {
            const std::size_t count = std::min(bytes_per_record, segment.bytes.size() - done);
            std::vector<uint8_t> record{static_cast<uint8_t>(count + 5)};
            const auto address = big_endian(segment.address + static_cast<uint32_t>(done), 4);
            record.insert(record.end(), address.begin(), address.end());
            record.insert(record.end(), segment.bytes.begin() + static_cast<std::ptrdiff_t>(done),
                          segment.bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
            text += record_text("S3", record, srecord_checksum);
            ++records;
        }
    }
    // The record count (S5 up to 0xffff records, S6 up to 0xffffff), then the end record.
    if (records <= 0xffffff) {
        const int width = records <= 0xffff ? 2 : 3;
        std::vector<uint8_t> count{static_cast<uint8_t>(width + 1)};
        const auto number = big_endian(static_cast<uint32_t>(records), width);
        count.insert(count.end(), number.begin(), number.end());
        text += record_text(width == 2 ? "S5" : "S6", count, srecord_checksum);
    }
    return text + "S70500000000FA\r\n";
}

} // namespace qzimage
