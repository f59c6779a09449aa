#include "image.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace qzsim {

size_t Image::size() const
{
    size_t total = 0;
    for (const auto &s : sections)
        total += s.data.size();
    return total;
}

ImageType detect_image_type(const std::vector<uint8_t> &c)
{
    // The server reads nine bytes and needs all of them to decide.
    if (c.size() < 9)
        return ImageType::Unknown;
    auto hex = [&](size_t i) { return std::isxdigit(c[i]) != 0; };
    if (c[0] == 0x7f && c[1] == 'E' && c[2] == 'L' && c[3] == 'F')
        return ImageType::Elf;
    if (c[0] == ':' && hex(1) && hex(2) && hex(3) && hex(4) && hex(5) && hex(6) && c[7] == '0' &&
        c[8] >= '0' && c[8] < '6')
        return ImageType::IHex;
    if (c[0] == 'S' && hex(1) && hex(2) && hex(3) && c[1] >= '0' && c[1] < '9')
        return ImageType::SRecord;
    return ImageType::Binary;
}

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

bool load_image(const std::string &path, uint32_t offset, const std::string &type_name,
                Image &image, ImageDiagnostics &diag)
{
    image.sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        diag.errors.push_back("couldn't open " + path);
        return false;
    }
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (in.bad()) {
        diag.errors.push_back("couldn't open " + path);
        return false;
    }

    ImageType type;
    if (!type_name.empty()) {
        type = image_type_from_name(type_name);
        if (type == ImageType::Unknown) {
            diag.errors.push_back("");
            return false;
        }
    } else {
        type = detect_image_type(content);
        if (type == ImageType::Unknown) {
            // Too short to tell: the server's nine-byte read fails without a message.
            diag.errors.push_back("");
            return false;
        }
    }

    bool ok = false;
    switch (type) {
    case ImageType::Binary: {
        ImageSection s;
        s.address = offset;
        s.data = std::move(content);
        image.sections.push_back(std::move(s));
        return true;
    }
    case ImageType::IHex:
        ok = parse_ihex(content, image, diag);
        break;
    case ImageType::Elf:
        ok = parse_elf(content, image, diag);
        break;
    case ImageType::SRecord:
    case ImageType::Unknown:
        // Motorola S-records are not carried by this server.
        diag.errors.push_back("");
        return false;
    }
    if (!ok) {
        image.sections.clear();
        return false;
    }
    for (auto &s : image.sections)
        s.address += offset;
    return true;
}

} // namespace qzsim
