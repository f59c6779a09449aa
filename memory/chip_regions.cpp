#include "memory/chip_regions.h"

namespace chip_regions {
namespace {

constexpr quint32 flash_size = 64 * 1024;
constexpr quint32 sram_size = 8 * 1024;
constexpr quint32 register_block_size = 1024;

bool holds(quint32 base, quint32 size, quint32 address)
{
    return address - base < size;
}

} // namespace

Region region_at(quint32 address)
{
    if (holds(0x08000000, flash_size, address))
        return {QStringLiteral("flash"), 0x08000000, flash_size};
    if (holds(0x00000000, flash_size, address))
        return {QStringLiteral("flash"), 0x00000000, flash_size};
    if (holds(0x20000000, sram_size, address))
        return {QStringLiteral("SRAM"), 0x20000000, sram_size};
    const quint32 size = qMin<quint64>(register_block_size, 0x100000000ULL - address);
    return {QStringLiteral("registers"), address, size};
}

quint32 room_at(quint32 address)
{
    const Region region = region_at(address);
    return region.base + region.size - address;
}

} // namespace chip_regions
