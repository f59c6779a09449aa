// ELF images through libelf (elfutils): it checks the header and program header table
// against the buffer and converts them, so only the segment bounds are checked here.
#include "image.h"

#include <gelf.h>
#include <libelf.h>

#include <mutex>
#include <vector>

namespace qzsim {

namespace {

struct ElfHandle {
    Elf *elf = nullptr;
    ~ElfHandle()
    {
        if (elf)
            elf_end(elf);
    }
};

} // namespace

bool parse_elf(const std::vector<uint8_t> &content, Image &image, ImageDiagnostics &diag)
{
    static std::once_flag init;
    std::call_once(init, [] { elf_version(EV_CURRENT); });
    image.sections.clear();

    auto fail = [&](const std::string &msg) {
        diag.errors.push_back(msg);
        image.sections.clear();
        return false;
    };

    if (content.size() < EI_NIDENT)
        return fail("cannot read ELF file header, only partially read");
    if (content[EI_CLASS] != ELFCLASS32 || content[EI_DATA] != ELFDATA2LSB)
        return fail("invalid ELF file, only 32-bit little-endian files are supported");

    // libelf wants a writable buffer even for reading.
    std::vector<char> buffer(content.begin(), content.end());
    ElfHandle h;
    h.elf = elf_memory(buffer.data(), buffer.size());
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF)
        return fail("invalid ELF file, bad magic number");
    // gelf copies each header into an aligned struct: libelf may hand out pointers straight
    // into the buffer, which need not be aligned for the header types.
    GElf_Ehdr ehdr;
    if (!gelf_getehdr(h.elf, &ehdr))
        return fail("cannot read ELF file header, only partially read");
    if (ehdr.e_phnum == 0)
        return fail("invalid ELF file, no program headers");
    size_t count = 0;
    if (elf_getphdrnum(h.elf, &count) != 0 || count == 0 || !elf32_getphdr(h.elf))
        return fail("cannot read ELF segment headers, only partially read");
    std::vector<GElf_Phdr> phdr(count);
    for (size_t i = 0; i < count; ++i)
        if (!gelf_getphdr(h.elf, static_cast<int>(i), &phdr[i]))
            return fail("cannot read ELF segment headers, only partially read");

    // Linkers that leave every physical address at zero mean the virtual ones.
    size_t loads = 0;
    bool all_paddr_zero = true;
    for (size_t i = 0; i < count; ++i) {
        if (phdr[i].p_paddr != 0) {
            all_paddr_zero = false;
            break;
        }
        if (phdr[i].p_type == PT_LOAD && phdr[i].p_memsz != 0)
            ++loads;
    }
    const bool use_vaddr = all_paddr_zero && loads > 1;

    for (size_t i = 0; i < count; ++i) {
        const GElf_Phdr &p = phdr[i];
        if (p.p_type != PT_LOAD || p.p_filesz == 0)
            continue;
        if (p.p_offset > content.size() || p.p_filesz > content.size() - p.p_offset)
            return fail("cannot read ELF segment content, only partially read");
        ImageSection s;
        s.address = static_cast<uint32_t>(use_vaddr ? p.p_vaddr : p.p_paddr);
        s.data.assign(content.begin() + static_cast<long>(p.p_offset),
                      content.begin() + static_cast<long>(p.p_offset + p.p_filesz));
        image.sections.push_back(std::move(s));
    }
    if (image.sections.empty())
        return fail("invalid ELF file, no loadable segments");
    return true;
}

} // namespace qzsim
