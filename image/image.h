// Program images as they land in memory: raw binary, Intel HEX, Motorola S-record and ELF,
// read into address ranges with their bytes. Plain C++17, shared by the tool and the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzimage {

enum class Format { Binary, IntelHex, SRecord, Elf };

// Bytes at consecutive addresses starting at `address`.
struct Segment {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

enum class Problem {
    // Errors: the image is not read.
    TooShortToTell,    // fewer than nine bytes, so the type cannot be told from the content
    BadRecord,         // not a record: wrong start, a character that is no hex digit, an odd
                       // digit count, or a length other than its byte count says
    BadRecordLength,   // a byte count that does not suit the record type
    UnknownRecordType, // `record_type` holds the type
    BadChecksum,
    NoEndRecord, // an error for Intel HEX, a warning for S-records (srec_cat writes none)
    ElfTruncatedHeader,
    ElfUnsupported, // not 32-bit little-endian
    ElfBadMagic,
    ElfNoProgramHeaders,
    ElfTruncatedProgramHeaders,
    ElfTruncatedSegment,
    ElfNoLoadableSegments,
    // Warning: records follow an end-of-file record; they are read on.
    DataAfterEndRecord,
};

// An error or a warning and where it lies: `line` counts text lines from 1 (HEX, S-record) or
// program headers from 1 (ELF), 0 where no single place is to blame.
struct Diagnostic {
    Problem problem = Problem::BadRecord;
    std::size_t line = 0;
    int record_type = -1;
    std::string record;  // the record's text as it stands in the file (text formats)
    std::string message; // in the tool's words, naming the line or program header
};

struct ReadResult {
    // In file order; a record that continues the previous one's addresses joins its segment.
    std::vector<Segment> segments;
    std::optional<Diagnostic> error; // when set, `segments` is empty
    std::vector<Diagnostic> warnings;
    bool ok() const { return !error; }
};

// The type a loader reads from the first nine bytes: ELF magic, an Intel HEX record start
// (":" + six hex digits + "0" + "0".."5"), an S-record start ("S" + "0".."8" + two hex
// digits), anything else raw binary. Fewer than nine bytes tell nothing.
std::optional<Format> detect_format(const uint8_t *data, std::size_t size);

// The loader's type names: "bin", "ihex", "elf", "s19".
std::optional<Format> format_from_name(std::string_view name);

ReadResult read_binary(const uint8_t *data, std::size_t size, uint32_t address);
ReadResult read_intel_hex(const uint8_t *data, std::size_t size);
ReadResult read_srecord(const uint8_t *data, std::size_t size);
// The S9 record (start address 0) that ends an S-record file which has no end record.
inline constexpr char srecord_end_record[] = "S9030000FC";
// True when `result`, read from an S-record file, warns of a missing end record.
bool lacks_end_record(const ReadResult &result);
// 32-bit little-endian files, through libelf: the file bytes of every PT_LOAD segment at its
// physical address (where it is stored), not its virtual one (where it runs).
ReadResult read_elf(const uint8_t *data, std::size_t size);

// Reads `data` as `format`, or as its content shows when none is given. A binary goes to
// `offset`; every address of the other formats is moved by it, as a loader's offset does.
ReadResult read_image(const uint8_t *data, std::size_t size, std::optional<Format> format,
                      uint32_t offset);

// The image as memory holds it once written in file order: sorted by address, touching
// segments joined, and where segments overlap the later one in the file wins.
std::vector<Segment> memory_layout(const std::vector<Segment> &segments);

std::size_t byte_count(const std::vector<Segment> &segments);

// The image as an Intel HEX file: extended linear address records (04) wherever the upper 16
// address bits change, data records (00) of up to 16 bytes that never cross a 64 KiB block,
// and the end record. Segments are laid out as memory_layout does first.
std::string write_intel_hex(const std::vector<Segment> &segments);
// The image as an S-record file: an S0 header carrying `header`, S3 data records (32-bit
// addresses) of up to 16 bytes, the record count (S5, or S6 past 0xffff records) and an S7
// end record with start address 0.
std::string write_srecord(const std::vector<Segment> &segments,
                          const std::string &header = "QZ-Vade32");

} // namespace qzimage
