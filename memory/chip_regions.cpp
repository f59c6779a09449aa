/*
 * Finds the memory around an address by testing the flash, its alias and the SRAM in turn, falling
 * back to a register block that starts at the address itself. The room left is derived from that
 * same region.
 */
#include "memory/chip_regions.h"

#include "chip/memory_map.h"

namespace chip_regions {
namespace {

// Beyond flash and SRAM the grid shows registers, a block at a time.
constexpr quint32 register_block_size = 1024;

bool holds(quint32 base, quint32 size, quint32 address)
{
    // Unsigned subtraction wraps below the base, so one comparison tests both ends: 0x1FFFFFFF -
    // 0x20000000 is 0xFFFFFFFF, too large for a size.
    return address - base < size;
}

} // namespace

Region region_at(quint32 address)
{
    if (holds(chip::flash_base, chip::flash_size, address))
        return {QStringLiteral("flash"), chip::flash_base, chip::flash_size};
    if (holds(chip::flash_alias_base, chip::flash_size, address))
        return {QStringLiteral("flash"), chip::flash_alias_base, chip::flash_size};
    if (holds(chip::sram_base, chip::sram_size, address))
        return {QStringLiteral("SRAM"), chip::sram_base, chip::sram_size};
    // Cut at the top of the address space: 0xFFFFFFF0 gets 16 bytes, not 1024.
    const quint32 size = qMin<quint64>(register_block_size, 0x100000000ULL - address);
    return {QStringLiteral("registers"), address, size};
}

quint32 room_at(quint32 address)
{
    const Region region = region_at(address);
    return region.base + region.size - address;
}

} // namespace chip_regions
