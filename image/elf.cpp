// ELF images through libelf (elfutils): it checks the header and the program header table
// against the buffer and converts them, so only the segment bounds are checked here.
#include "image/image.h"

#include <gelf.h>
#include <libelf.h>

#include <mutex>

namespace qzimage {
namespace {

struct ElfHandle {
    Elf *elf = nullptr;
    ~ElfHandle()
    {
        if (elf)
            elf_end(elf);
    }
};

Diagnostic elf_problem(Problem problem, std::string message, std::size_t program_header = 0)
{
    Diagnostic d;
    d.problem = problem;
    d.line = program_header;
    d.message = std::move(message);
    return d;
}

} // namespace

ReadResult read_elf(const uint8_t *data, std::size_t size)
{
    static std::once_flag init;
    std::call_once(init, [] { elf_version(EV_CURRENT); });
    ReadResult result;
    auto fail = [&](Problem problem, std::string message, std::size_t program_header = 0) {
        result.segments.clear();
        result.error = elf_problem(problem, std::move(message), program_header);
        return result;
    };

    if (size < EI_NIDENT)
        return fail(Problem::ElfTruncatedHeader, "the ELF header is cut short");
    if (data[EI_CLASS] != ELFCLASS32 || data[EI_DATA] != ELFDATA2LSB)
        return fail(Problem::ElfUnsupported, "only 32-bit little-endian ELF files are supported");

    // libelf wants a writable buffer even for reading.
    std::vector<char> buffer(data, data + size);
    ElfHandle h;
    h.elf = elf_memory(buffer.data(), buffer.size());
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF)
        return fail(Problem::ElfBadMagic, "not an ELF file");
    // gelf copies each header into an aligned struct: libelf may hand out pointers straight
    // into the buffer, which need not be aligned for the header types.
    GElf_Ehdr ehdr;
    if (!gelf_getehdr(h.elf, &ehdr))
        return fail(Problem::ElfTruncatedHeader, "the ELF header is cut short");
    if (ehdr.e_phnum == 0)
        return fail(Problem::ElfNoProgramHeaders, "the ELF file has no program headers");
    std::size_t count = 0;
    if (elf_getphdrnum(h.elf, &count) != 0 || count == 0 || !elf32_getphdr(h.elf))
        return fail(Problem::ElfTruncatedProgramHeaders,
                    "the program headers run past the end of the file");
    std::vector<GElf_Phdr> phdr(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!gelf_getphdr(h.elf, static_cast<int>(i), &phdr[i]))
            return fail(Problem::ElfTruncatedProgramHeaders,
                        "program header " + std::to_string(i + 1) + " cannot be read", i + 1);

    // Linkers that leave every physical address at zero mean the virtual ones.
    std::size_t loads = 0;
    bool all_paddr_zero = true;
    for (const GElf_Phdr &p : phdr) {
        if (p.p_paddr != 0) {
            all_paddr_zero = false;
            break;
        }
        if (p.p_type == PT_LOAD && p.p_memsz != 0)
            ++loads;
    }
    const bool use_vaddr = all_paddr_zero && loads > 1;

    for (std::size_t i = 0; i < count; ++i) {
        const GElf_Phdr &p = phdr[i];
        // Only the bytes stored in the file are loaded; the rest of memsz (.bss) is not.
        if (p.p_type != PT_LOAD || p.p_filesz == 0)
            continue;
        if (p.p_offset > size || p.p_filesz > size - p.p_offset)
            return fail(Problem::ElfTruncatedSegment,
                        "program header " + std::to_string(i + 1) +
                            ": the segment's bytes run past the end of the file",
                        i + 1);
        Segment s;
        s.address = static_cast<uint32_t>(use_vaddr ? p.p_vaddr : p.p_paddr);
        s.bytes.assign(data + p.p_offset, data + p.p_offset + p.p_filesz);
        result.segments.push_back(std::move(s));
    }
    if (result.segments.empty())
        return fail(Problem::ElfNoLoadableSegments, "the ELF file has no loadable segment");
    return result;
}

} // namespace qzimage
