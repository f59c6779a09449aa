/*
 * Loads program files into images by way of the qzimage readers. load_image reads the whole file,
 * settles its type from the given name or from the content, and calls the parser for that type.
 * The parsers pass the reader's result to adopt, which either copies its segments into the image
 * or records an error in the server's wording. load_image then shifts the sections by the caller's
 * offset. When loading fails, the image has no sections and diag has gained an error, whose text
 * may be empty.
 */
#include "image.h"

#include "image/image.h"

#include <fstream>
#include <iterator>

namespace qzsim {
namespace {

// The real server keeps at most this many sections of a HEX file.
constexpr size_t max_ihex_sections = 512;

// The server's words for a reader's problem; an empty text where it fails without one.
std::string server_wording(const qzimage::Diagnostic &d, const char *format_name)
{
    using qzimage::Problem;
    const std::string file = std::string(format_name) + " file";
    switch (d.problem) {
    case Problem::BadChecksum:
        return "incorrect record checksum found in " + file;
    case Problem::UnknownRecordType:
        return "unhandled " + std::string(format_name) +
               " record type: " + std::to_string(d.record_type);
    case Problem::NoEndRecord:
        return "premature end of " + file + ", no matching end-of-file record found";
    case Problem::DataAfterEndRecord:
        return "continuing after end-of-file record: " + d.record.substr(0, 40);
    case Problem::ElfTruncatedHeader:
        return "cannot read ELF file header, only partially read";
    case Problem::ElfUnsupported:
        return "invalid ELF file, only 32-bit little-endian files are supported";
    case Problem::ElfBadMagic:
        return "invalid ELF file, bad magic number";
    case Problem::ElfNoProgramHeaders:
        return "invalid ELF file, no program headers";
    case Problem::ElfTruncatedProgramHeaders:
        return "cannot read ELF segment headers, only partially read";
    case Problem::ElfTruncatedSegment:
        return "cannot read ELF segment content, only partially read";
    case Problem::ElfNoLoadableSegments:
        return "invalid ELF file, no loadable segments";
    // These problems have no text of their own; the empty string still becomes an error entry in
    // adopt, so the failure is not lost.
    case Problem::TooShortToTell:
    case Problem::BadRecord:
    case Problem::BadRecordLength:
        break;
    }
    return std::string();
}

// Sections are copied only once the warnings and the error have been looked at, so a refused
// result leaves the image empty.
bool adopt(const qzimage::ReadResult &result, const char *format_name, Image &image,
           ImageDiagnostics &diag)
{
    image.sections.clear();
    // Warnings come before the error, so those ahead of a missing end record are kept in diag. If
    // the end record is missing, that is the one error reported, even when the result holds
    // another.
    for (const auto &w : result.warnings) {
        // What the tool reads with a warning, the server refuses: a file without its end.
        if (w.problem == qzimage::Problem::NoEndRecord) {
            diag.errors.push_back(server_wording(w, format_name));
            return false;
        }
        diag.warnings.push_back(server_wording(w, format_name));
    }
    if (result.error) {
        diag.errors.push_back(server_wording(*result.error, format_name));
        return false;
    }
    for (const auto &s : result.segments)
        image.sections.push_back({s.address, s.bytes});
    return true;
}

} // namespace

size_t Image::size() const
{
    size_t total = 0;
    for (const auto &s : sections)
        total += s.data.size();
    return total;
}

ImageType detect_image_type(const std::vector<uint8_t> &content)
{
    const auto format = qzimage::detect_format(content.data(), content.size());
    if (!format)
        return ImageType::Unknown;
    switch (*format) {
    case qzimage::Format::Binary:
        return ImageType::Binary;
    case qzimage::Format::IntelHex:
        return ImageType::IHex;
    case qzimage::Format::SRecord:
        return ImageType::SRecord;
    case qzimage::Format::Elf:
        return ImageType::Elf;
    }
    return ImageType::Unknown;
}

// The match is exact and case-sensitive: "s19" is known, "S19" is not. An unknown name does not
// fall back to detection; load_image fails on it.
ImageType image_type_from_name(const std::string &t)
{
    if (t == "bin")
        return ImageType::Binary;
    if (t == "ihex")
        return ImageType::IHex;
    if (t == "elf")
        return ImageType::Elf;
    if (t == "s19")
        return ImageType::SRecord;
    return ImageType::Unknown;
}

bool parse_ihex(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag)
{
    const auto result = qzimage::read_intel_hex(content.data(), content.size());
    // The limit is tested only on a successful read, so a reader's own error takes precedence over
    // the count. 512 segments pass and 513 fail, and in that case the reader's warnings are not
    // passed on.
    if (result.ok() && result.segments.size() > max_ihex_sections) {
        image.sections.clear();
        diag.errors.push_back("Too many sections found in IHEX file");
        return false;
    }
    return adopt(result, "IHEX", image, diag);
}

bool parse_srecord(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag)
{
    return adopt(qzimage::read_srecord(content.data(), content.size()), "S19", image, diag);
}

bool parse_elf(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag)
{
    return adopt(qzimage::read_elf(content.data(), content.size()), "ELF", image, diag);
}

// The image is emptied first, but diag is only added to: a caller that reuses one still finds the
// earlier lines in it.
bool load_image(const std::string &path, uint32_t offset, const std::string &type_name,
                Image &image, ImageDiagnostics &diag)
{
    image.sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        diag.errors.push_back("couldn't open " + path);
        return false;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (in.bad()) {
        diag.errors.push_back("couldn't open " + path);
        return false;
    }

    // An unknown type name, or content too short to tell (the server reads nine bytes to
    // decide), fails without a message of its own.
    const ImageType type =
        type_name.empty() ? detect_image_type(content) : image_type_from_name(type_name);
    bool ok = false;
    switch (type) {
    case ImageType::Binary:
        // A binary has no addresses of its own, so offset becomes the address of its single
        // section, and returning here skips the shift below. An empty file named as "bin" still
        // gives one section, with no data.
        image.sections.push_back({offset, std::move(content)});
        return true;
    case ImageType::IHex:
        ok = parse_ihex(content, image, diag);
        break;
    case ImageType::SRecord:
        ok = parse_srecord(content, image, diag);
        break;
    case ImageType::Elf:
        ok = parse_elf(content, image, diag);
        break;
    case ImageType::Unknown:
        diag.errors.push_back("");
        return false;
    }
    if (!ok) {
        image.sections.clear();
        return false;
    }
    // The sum is modulo 2^32. Offset 0x1000 moves a section from 0x08000000 to 0x08001000, while
    // 0xFFFFF000 acts as minus 0x1000 and moves it to 0x07FFF000. S-record sections are shifted as
    // well.
    for (auto &s : image.sections)
        s.address += offset;
    return true;
}

} // namespace qzsim
