// Program images as the server reads them: raw binary, Intel HEX, S-record and ELF, each a
// list of sections at target addresses. The type comes from the content unless one is named.
// The reading is the image library's; this adapter gives its errors the server's wording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzsim {

struct ImageSection {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

struct Image {
    std::vector<ImageSection> sections;
    size_t size() const;
};

enum class ImageType { Binary, IHex, Elf, SRecord, Unknown };

// What the loaders report: error and warning lines in the real server's wording. An error
// with an empty message means a failure that the server reports with no text of its own.
struct ImageDiagnostics {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

ImageType detect_image_type(const std::vector<uint8_t> &content);
ImageType image_type_from_name(const std::string &type_name);

bool parse_ihex(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag);
bool parse_srecord(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag);
bool parse_elf(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag);

// Reads the file and builds its image. For HEX and ELF, offset is added to every section's
// address; a binary goes to offset. type_name may be empty (detect from content).
bool load_image(const std::string &path, uint32_t offset, const std::string &type_name,
                Image &image, ImageDiagnostics &diag);

} // namespace qzsim
