#pragma once

#include <cstdint>

// The qz32f030's memory map: where its flash and SRAM lie, and how the flash is divided. The
// one place that says it, for the tool and the stand-in alike.
namespace chip {

// Flash: 64 KiB at 0x08000000, aliased at 0 while the chip boots from it; erased by sector
// and written by page.
inline constexpr std::uint32_t flash_base = 0x08000000;
inline constexpr std::uint32_t flash_alias_base = 0x00000000;
inline constexpr std::uint32_t flash_size = 64 * 1024;
inline constexpr std::uint32_t flash_sector_size = 1024;
inline constexpr std::uint32_t flash_sector_count = flash_size / flash_sector_size;
inline constexpr std::uint32_t flash_page_size = 128;

// SRAM: 8 KiB at 0x20000000.
inline constexpr std::uint32_t sram_base = 0x20000000;
inline constexpr std::uint32_t sram_size = 8 * 1024;

constexpr bool in_flash(std::uint32_t address)
{
    return address - flash_base < flash_size;
}

// Whether [address, address + size) lies inside the flash; an empty range at its end does.
constexpr bool flash_holds(std::uint64_t address, std::uint64_t size)
{
    return address >= flash_base && address + size <= std::uint64_t(flash_base) + flash_size;
}

} // namespace chip
