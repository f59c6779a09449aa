/*
 * Models the chip's memories as byte vectors and applies the option words to debug access. Reads
 * and writes check their whole range first and then copy, reporting the first bad address. Flash
 * changes instead go through the erase and program functions, which take sector numbers or offsets
 * from the start of flash and check no protection. The stored state holds flash and option words,
 * not SRAM or the core state.
 */
#include "chip.h"

#include <cstring>

namespace qzsim {

namespace {
const char state_magic[8] = {'Q', 'Z', 'S', 'I', 'M', '0', '1', '\n'};

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
} // namespace

Chip::Chip() : flash(flash_size, 0xFF), sram(sram_size, 0x00) {}

bool Chip::sector_write_protected(uint32_t sector) const
{
    // One bit guards four sectors: sector 7 gives bit 1, sector 59 bit 14.
    const uint32_t bit = sector / 4;
    // Bits 0..14 cover sectors 0..59; the last four sectors have no bit.
    return bit < 15 && (options.wrpr >> bit & 1u) != 0;
}

bool Chip::pcrop_covers(uint32_t address) const
{
    // Both ends are inclusive, so start = end = 2 covers flash offsets 0x1000 to 0x17FF. The
    // default 0xFF0000FF gives start 31 and end 0, which covers nothing.
    const uint32_t start = options.sdkr & 0x1F;
    const uint32_t end = options.sdkr >> 8 & 0x1F;
    if (start > end || !in_flash(address))
        return false;
    const uint32_t unit = (address - flash_base) / pcrop_unit;
    return unit >= start && unit <= end;
}

bool Chip::read(uint32_t address, size_t count, std::vector<uint8_t> &out, uint32_t &fail_at) const
{
    out.clear();
    uint64_t a = address;
    const uint64_t end = static_cast<uint64_t>(address) + count;
    // Check the whole range before allocating: a huge count fails at the first bad address.
    for (uint64_t p = a; p < end;) {
        const uint32_t p32 = static_cast<uint32_t>(p);
        // Past the 32-bit space p32 has wrapped to 0, so this must come before the region tests.
        if (p > 0xFFFFFFFFull) {
            fail_at = 0;
            return false;
        }
        if (in_flash(p32) && !rdp_level1()) {
            // Jumps to the end of the region, so the check takes one step per region, not per
            // byte.
            p = std::min<uint64_t>(end, static_cast<uint64_t>(flash_base) + flash_size);
        } else if (in_sram(p32)) {
            p = std::min<uint64_t>(end, static_cast<uint64_t>(sram_base) + sram_size);
        } else {
            fail_at = p32;
            return false;
        }
    }
    out.reserve(count);
    for (; a < end; ++a) {
        const uint32_t a32 = static_cast<uint32_t>(a);
        // Bytes in the protected code range read as 0 and do not fail the read.
        if (in_flash(a32))
            out.push_back(pcrop_covers(a32) ? 0 : flash[a32 - flash_base]);
        else
            out.push_back(sram[a32 - sram_base]);
    }
    return true;
}

bool Chip::write(uint32_t address, const uint8_t *data, size_t count, uint32_t &fail_at)
{
    // Checks every address before copying, so a failed write leaves SRAM unchanged.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = static_cast<uint32_t>(address + i);
        if (!in_sram(a) || static_cast<uint64_t>(address) + i > 0xFFFFFFFFull) {
            fail_at = a;
            return false;
        }
    }
    // With count 0 the address was never checked and may lie outside SRAM, so it must not be used
    // as an index.
    if (count)
        std::memcpy(&sram[address - sram_base], data, count);
    return true;
}

void Chip::erase_sector(uint32_t sector)
{
    std::memset(&flash[sector * sector_size], 0xFF, sector_size);
}

void Chip::program(uint32_t offset, const uint8_t *data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t o = static_cast<uint32_t>(offset + i);
        // stuck_cell holds a full address, hence the added base.
        if (stuck_cell && *stuck_cell == flash_base + o)
            continue;
        // NOR flash only clears bits; an unerased byte keeps its zeros.
        flash[o] &= data[i];
    }
}

void Chip::mass_erase()
{
    std::fill(flash.begin(), flash.end(), 0xFF);
}

uint32_t Chip::flash_word(uint32_t offset) const
{
    return get32(&flash[offset]);
}
uint32_t Chip::reset_msp() const
{
    return flash_word(0) & ~3u;
}
uint32_t Chip::reset_pc() const
{
    // Bit 0 of a vector marks Thumb code and is not part of the address: 0x08000101 gives
    // 0x08000100.
    return flash_word(4) & ~1u;
}

std::vector<uint8_t> Chip::serialize() const
{
    std::vector<uint8_t> out(state_magic, state_magic + sizeof state_magic);
    put32(out, options.optr);
    put32(out, options.sdkr);
    put32(out, options.wrpr);
    out.insert(out.end(), flash.begin(), flash.end());
    return out;
}

bool Chip::deserialize(const std::vector<uint8_t> &bytes)
{
    // The exact size is tested first, so memcmp cannot run past a short buffer, and a rejected
    // state changes nothing.
    if (bytes.size() != sizeof state_magic + 12 + flash_size ||
        std::memcmp(bytes.data(), state_magic, sizeof state_magic) != 0)
        return false;
    const uint8_t *p = bytes.data() + sizeof state_magic;
    options.optr = get32(p);
    options.sdkr = get32(p + 4);
    options.wrpr = get32(p + 8);
    std::memcpy(flash.data(), p + 12, flash_size);
    return true;
}

} // namespace qzsim
