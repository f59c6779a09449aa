// Intel HEX: records 00 (data), 01 (end of file), 02 and 04 (segment and linear base
// address), 03 and 05 (start address, checked but of no use to a flash image). Every
// record's checksum is checked, the end record's too.
#include "image/image.h"
#include "image/text_records.h"

namespace qzimage {

using text_records::at_line;
using text_records::hex2;

// Each record is checked for form, length, type, checksum and payload size, in that order, and
// changes the segments, base or ended only once it has passed them all. base and ended carry over
// from one record to the next.
ReadResult read_intel_hex(const uint8_t *data, std::size_t size)
{
    ReadResult result;
    uint32_t base = 0;
    bool ended = false;
    std::vector<uint8_t> rec;
    std::string why;

    auto fail = [&](Diagnostic d) {
        result.error = std::move(d);
        result.segments.clear();
        return false;
    };

    const std::size_t last_line =
        text_records::for_each_record(data, size, [&](std::size_t line, std::string_view record) {
            if (record.front() != ':')
                return fail(at_line(Problem::BadRecord, line, record, "a record starts with ':'"));
            if (!text_records::decode_pairs(record.substr(1), rec, why))
                return fail(at_line(Problem::BadRecord, line, record, why));
            // Count, two address bytes, type and checksum; this also makes the reads of rec[0] and
            // rec[3] below valid.
            if (rec.size() < 5)
                return fail(at_line(Problem::BadRecord, line, record,
                                    "a record has at least 5 bytes, this one " +
                                        std::to_string(rec.size())));
            const std::size_t count = rec[0];
            if (rec.size() != count + 5)
                return fail(at_line(Problem::BadRecord, line, record,
                                    "byte count 0x" + hex2(unsigned(count)) + " needs " +
                                        std::to_string(count + 5) + " bytes, the record has " +
                                        std::to_string(rec.size())));
            const unsigned type = rec[3];
            // Also keeps type within payload_size, which it indexes further down.
            if (type > 5) {
                Diagnostic d = at_line(Problem::UnknownRecordType, line, record,
                                       "unknown record type " + hex2(type));
                d.record_type = int(type);
                return fail(std::move(d));
            }
            uint8_t sum = 0;
            for (std::size_t i = 0; i + 1 < rec.size(); ++i)
                sum = static_cast<uint8_t>(sum + rec[i]);
            // Makes all bytes of the record add up to 0 modulo 256: 00 00 00 01 sums to 1, so the
            // checksum is FF. A sum of 0 gives 0x100, which the cast turns into 0.
            const auto expected = static_cast<uint8_t>(0x100 - sum);
            if (rec.back() != expected)
                return fail(at_line(Problem::BadChecksum, line, record,
                                    "checksum " + hex2(rec.back()) + ", the record's bytes give " +
                                        hex2(expected)));
            // Indexed by record type; the entry for type 0 is not used, as data may have any
            // count.
            static const std::size_t payload_size[] = {0, 0, 2, 4, 2, 4};
            if (type != 0 && count != payload_size[type])
                return fail(at_line(Problem::BadRecordLength, line, record,
                                    "a type " + hex2(type) + " record carries " +
                                        std::to_string(payload_size[type]) + " bytes, not " +
                                        std::to_string(count)));
            // Clearing the flag gives one warning per end record, not one per later record, and
            // means that the file must close with another end record to be accepted.
            if (ended) {
                result.warnings.push_back(at_line(Problem::DataAfterEndRecord, line, record,
                                                  "records after the end-of-file record"));
                ended = false;
            }
            const uint8_t *payload = rec.data() + 4;
            switch (type) {
            case 0:
                // With base 0x08000000, address bytes 12 34 put the data at 0x08001234.
                text_records::append_at(result.segments, base + (uint32_t(rec[1]) << 8 | rec[2]),
                                        payload, count);
                break;
            case 1:
                ended = true;
                // Records read on after the end start from base 0 again, as at the top of the
                // file.
                base = 0;
                break;
            case 2:
            case 4:
                // Replaces the former base rather than adding to it. Payload 10 00 gives 0x10000
                // in type 02, and payload 08 00 gives 0x08000000 in type 04.
                base = (uint32_t(payload[0]) << 8 | payload[1]) << (type == 2 ? 4 : 16);
                break;
            default: // start addresses
                break;
            }
            return true;
        });
    // An error from a record is kept, not replaced by this one. An empty file ends here too.
    if (!result.error && !ended)
        result.error = at_line(Problem::NoEndRecord, last_line, {},
                               "no end-of-file record (type 01) by the end of the file");
    // The missing end record is set without fail, so the segments read until then must be dropped
    // here.
    if (result.error)
        result.segments.clear();
    return result;
}

} // namespace qzimage
