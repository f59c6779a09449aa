/*
 * Picks the format of an image, runs the reader for it and can merge the resulting segments into a
 * memory picture. read_image is the entry: it takes the caller's format or asks detect_format,
 * calls one reader, then moves the addresses by the offset. The segments stay in file order, and
 * memory_layout relies on that order to decide which bytes win in an overlap. No state is kept
 * between calls.
 */
#include "image/image.h"

#include <algorithm>
#include <cstring>

namespace qzimage {
namespace {

bool is_hex(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One past the last byte, in 64 bits: 0x10 bytes at 0xFFFFFFF0 end at 0x100000000, which 32 bits
// would wrap to 0.
uint64_t end_of(const Segment &s)
{
    return uint64_t(s.address) + s.bytes.size();
}

} // namespace

std::optional<Format> detect_format(const uint8_t *c, std::size_t size)
{
    if (size < 9)
        return std::nullopt;
    if (c[0] == 0x7f && c[1] == 'E' && c[2] == 'L' && c[3] == 'F')
        return Format::Elf;
    if (c[0] == ':' && is_hex(c[1]) && is_hex(c[2]) && is_hex(c[3]) && is_hex(c[4]) &&
        is_hex(c[5]) && is_hex(c[6]) && c[7] == '0' && c[8] >= '0' && c[8] <= '5')
        return Format::IntelHex;
    if (c[0] == 'S' && c[1] >= '0' && c[1] <= '8' && is_hex(c[2]) && is_hex(c[3]))
        return Format::SRecord;
    return Format::Binary;
}

std::optional<Format> format_from_name(std::string_view name)
{
    if (name == "bin")
        return Format::Binary;
    if (name == "ihex")
        return Format::IntelHex;
    if (name == "elf")
        return Format::Elf;
    if (name == "s19")
        return Format::SRecord;
    return std::nullopt;
}

ReadResult read_binary(const uint8_t *data, std::size_t size, uint32_t address)
{
    ReadResult result;
    // Empty input gives a result with neither segments nor an error.
    if (size > 0)
        result.segments.push_back({address, std::vector<uint8_t>(data, data + size)});
    return result;
}

ReadResult read_image(const uint8_t *data, std::size_t size, std::optional<Format> format,
                      uint32_t offset)
{
    if (!format)
        format = detect_format(data, size);
    if (!format) {
        ReadResult result;
        Diagnostic d;
        d.problem = Problem::TooShortToTell;
        d.message = std::to_string(size) + " bytes are too few to tell the image type";
        result.error = std::move(d);
        return result;
    }
    ReadResult result;
    switch (*format) {
    case Format::Binary:
        // Returns at once because the offset already is the address; the loop below would add it a
        // second time.
        return read_binary(data, size, offset);
    case Format::IntelHex:
        result = read_intel_hex(data, size);
        break;
    case Format::SRecord:
        result = read_srecord(data, size);
        break;
    case Format::Elf:
        result = read_elf(data, size);
        break;
    }
    // The addition wraps at 32 bits, so an offset of 0xFFFFF000 moves the image down by 0x1000.
    for (Segment &s : result.segments)
        s.address += offset;
    return result;
}

std::vector<Segment> memory_layout(const std::vector<Segment> &segments)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!segments[i].bytes.empty())
            order.push_back(i);
    // Sorts indices, not segments, because the copy loop below still needs file order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return segments[a].address < segments[b].address;
    });

    // The ranges that come out: every run of segments that overlap or touch.
    struct Range {
        uint64_t start, end;
    };
    std::vector<Range> ranges;
    for (std::size_t i : order) {
        const Segment &s = segments[i];
        // A segment at 0x110 joins a range ending at 0x110. The max keeps the end when a segment
        // lies wholly inside the range.
        if (!ranges.empty() && s.address <= ranges.back().end)
            ranges.back().end = std::max(ranges.back().end, end_of(s));
        else
            ranges.push_back({s.address, end_of(s)});
    }

    std::vector<Segment> out(ranges.size());
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        out[r].address = static_cast<uint32_t>(ranges[r].start);
        out[r].bytes.resize(static_cast<std::size_t>(ranges[r].end - ranges[r].start));
    }
    // Written in file order, so that a later segment overwrites an earlier one.
    for (const Segment &s : segments) {
        // An empty segment was given no range, so the lookup below could find none for it.
        if (s.bytes.empty())
            continue;
        // Finds the first range that starts past the address; the one before it holds the segment.
        // With ranges at 0x100 and 0x400, address 0x120 gives index 1, so r is 0. Every non-empty
        // segment went into a range starting at or below it, so the subtraction cannot go under
        // zero.
        const auto it = std::upper_bound(
            ranges.begin(), ranges.end(), uint64_t(s.address),
            [](uint64_t address, const Range &range) { return address < range.start; });
        const std::size_t r = static_cast<std::size_t>(it - ranges.begin()) - 1;
        std::memcpy(out[r].bytes.data() + (s.address - ranges[r].start), s.bytes.data(),
                    s.bytes.size());
    }
    return out;
}

// Bytes where segments overlap count once for each segment.
std::size_t byte_count(const std::vector<Segment> &segments)
{
    std::size_t total = 0;
    for (const Segment &s : segments)
        total += s.bytes.size();
    return total;
}

} // namespace qzimage
