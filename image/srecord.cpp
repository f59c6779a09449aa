// Motorola S-records: S0 (header), S1/S2/S3 (data at 16-, 24- and 32-bit addresses), S5/S6
// (record counts), S7/S8/S9 (end, with a 32-, 24- or 16-bit start address). Every record's
// checksum is checked, the end record's too; a file without an end record is read with a
// warning.
#include "image/image.h"
#include "image/text_records.h"

namespace qzimage {

using text_records::at_line;
using text_records::hex2;

namespace {

// Bytes of the address field per type; 0 for a type that does not exist (S4).
constexpr std::size_t address_size[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

} // namespace

ReadResult read_srecord(const uint8_t *data, std::size_t size)
{
    ReadResult result;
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
            if (record.size() < 2 || record[0] != 'S' || record[1] < '0' || record[1] > '9')
                return fail(at_line(Problem::BadRecord, line, record,
                                    "a record starts with 'S' and a type digit"));
            const int type = record[1] - '0';
            if (!text_records::decode_pairs(record.substr(2), rec, why))
                return fail(at_line(Problem::BadRecord, line, record, why));
            if (rec.empty() || rec.size() != std::size_t(rec[0]) + 1)
                return fail(at_line(Problem::BadRecord, line, record,
                                    rec.empty() ? std::string("no byte count")
                                                : "byte count 0x" + hex2(rec[0]) + " needs " +
                                                      std::to_string(rec[0]) +
                                                      " bytes after it, the record has " +
                                                      std::to_string(rec.size() - 1)));
            if (address_size[type] == 0) {
                Diagnostic d = at_line(Problem::UnknownRecordType, line, record,
                                       "unknown record type S" + std::to_string(type));
                d.record_type = type;
                return fail(std::move(d));
            }
            const std::size_t address_bytes = address_size[type];
            // Count, address and checksum at least; only S0 to S3 carry data.
            const bool carries_data = type <= 3;
            if (rec.size() < address_bytes + 2 ||
                (!carries_data && rec.size() != address_bytes + 2))
                return fail(at_line(Problem::BadRecordLength, line, record,
                                    "an S" + std::to_string(type) + " record carries " +
                                        std::to_string(address_bytes) + " address bytes" +
                                        (carries_data ? " at least" : "") + ", not " +
                                        std::to_string(rec.size() >= 2 ? rec.size() - 2 : 0)));
            uint8_t sum = 0;
            for (std::size_t i = 0; i + 1 < rec.size(); ++i)
                sum = static_cast<uint8_t>(sum + rec[i]);
            const auto expected = static_cast<uint8_t>(~sum);
            if (rec.back() != expected)
                return fail(at_line(Problem::BadChecksum, line, record,
                                    "checksum " + hex2(rec.back()) + ", the record's bytes give " +
                                        hex2(expected)));
            if (ended) {
                result.warnings.push_back(at_line(Problem::DataAfterEndRecord, line, record,
                                                  "records after the end record"));
                ended = false;
            }
            if (type >= 1 && type <= 3) {
                uint32_t address = 0;
                for (std::size_t i = 0; i < address_bytes; ++i)
                    address = address << 8 | rec[1 + i];
                const std::size_t first = 1 + address_bytes;
                text_records::append_at(result.segments, address, rec.data() + first,
                                        rec.size() - first - 1);
            } else if (type >= 7) {
                ended = true;
            }
            return true;
        });
    // srec_cat writes none for a binary (it has no start address to put in one): the file is
    // read all the same, with a warning (a server that insists on the record needs a copy
    // with srecord_end_record appended).
    if (!result.error && !ended)
        result.warnings.push_back(at_line(Problem::NoEndRecord, last_line, {},
                                          "no end record (S7, S8 or S9) by the end of the file"));
    if (result.error)
        result.segments.clear();
    return result;
}

bool lacks_end_record(const ReadResult &result)
{
    for (const Diagnostic &warning : result.warnings)
        if (warning.problem == Problem::NoEndRecord)
            return true;
    return false;
}

} // namespace qzimage
