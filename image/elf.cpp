// ELF images: the header and the program header table are read field by field, little-endian,
// each table checked against the file's size before it is read.
#include "image/image.h"

namespace qzimage {
namespace {

constexpr std::size_t ident_size = 16;
constexpr std::size_t header_size = 52;
constexpr std::size_t program_header_size = 32;
constexpr std::size_t section_header_size = 40;
constexpr uint32_t load_type = 1;
constexpr uint16_t extended_count = 0xffff;

uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

struct ProgramHeader {
    uint32_t type, offset, vaddr, paddr, filesz, memsz;
};

Diagnostic elf_problem(Problem problem, std::string message, std::size_t program_header = 0)
{
    Diagnostic d;
    d.problem = problem;
    d.line = program_header;
    d.message = std::move(message);
    return d;
}

// A table of `count` entries of `entry` bytes at `offset` lies inside the file.
bool table_fits(uint64_t offset, uint64_t count, uint64_t entry, std::size_t size)
{
    return offset <= size && count * entry <= size - offset;
}

} // namespace

ReadResult read_elf(const uint8_t *data, std::size_t size)
{
    ReadResult result;
    auto fail = [&](Problem problem, std::string message, std::size_t program_header = 0) {
        result.segments.clear();
        result.error = elf_problem(problem, std::move(message), program_header);
        return result;
    };

    if (size < ident_size)
        return fail(Problem::ElfTruncatedHeader, "the ELF header is cut short");
    if (data[4] != 1 || data[5] != 1)
        return fail(Problem::ElfUnsupported, "only 32-bit little-endian ELF files are supported");
    if (data[0] != 0x7f || data[1] != 'E' || data[2] != 'L' || data[3] != 'F')
        return fail(Problem::ElfBadMagic, "not an ELF file");
    if (size < header_size)
        return fail(Problem::ElfTruncatedHeader, "the ELF header is cut short");
    const uint32_t phoff = u32(data + 28);
    const uint32_t shoff = u32(data + 32);
    const uint16_t phentsize = u16(data + 42);
    uint32_t count = u16(data + 44);
    if (count == 0)
        return fail(Problem::ElfNoProgramHeaders, "the ELF file has no program headers");
    // More headers than the field holds: the real count is in the first section header.
    if (count == extended_count && shoff != 0 && table_fits(shoff, 1, section_header_size, size))
        count = u32(data + shoff + 28);
    if (count == 0 || phentsize != program_header_size ||
        !table_fits(phoff, count, program_header_size, size))
        return fail(Problem::ElfTruncatedProgramHeaders,
                    "the program headers run past the end of the file");
    std::vector<ProgramHeader> phdr(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t *p = data + phoff + i * program_header_size;
        phdr[i] = {u32(p), u32(p + 4), u32(p + 8), u32(p + 12), u32(p + 16), u32(p + 20)};
    }

    // Linkers that leave every physical address at zero mean the virtual ones.
    std::size_t loads = 0;
    bool all_paddr_zero = true;
    for (const ProgramHeader &p : phdr) {
        if (p.paddr != 0) {
            all_paddr_zero = false;
            break;
        }
        if (p.type == load_type && p.memsz != 0)
            ++loads;
    }
    const bool use_vaddr = all_paddr_zero && loads > 1;

    for (std::size_t i = 0; i < count; ++i) {
        const ProgramHeader &p = phdr[i];
        // Only the bytes stored in the file are loaded; the rest of memsz (.bss) is not.
        if (p.type != load_type || p.filesz == 0)
            continue;
        if (p.offset > size || p.filesz > size - p.offset)
            return fail(Problem::ElfTruncatedSegment,
                        "program header " + std::to_string(i + 1) +
                            ": the segment's bytes run past the end of the file",
                        i + 1);
        Segment s;
        s.address = use_vaddr ? p.vaddr : p.paddr;
        s.bytes.assign(data + p.offset, data + p.offset + p.filesz);
        result.segments.push_back(std::move(s));
    }
    if (result.segments.empty())
        return fail(Problem::ElfNoLoadableSegments, "the ELF file has no loadable segment");
    return result;
}

} // namespace qzimage
