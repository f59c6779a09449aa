// The simulated qz32f030: flash, SRAM, core run state and option bytes, with the effect of
// read protection, write protection and the protected code range on debug access.
#pragma once

#include "chip/memory_map.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzsim {

struct OptionWords {
    uint32_t optr = 0x0155BEAA;
    uint32_t sdkr = 0xFF0000FF;
    uint32_t wrpr = 0x00000000;
    bool operator==(const OptionWords &o) const
    {
        return optr == o.optr && sdkr == o.sdkr && wrpr == o.wrpr;
    }
};

class Chip {
public:
    static constexpr uint32_t flash_base = chip::flash_base;
    static constexpr uint32_t flash_size = chip::flash_size;
    static constexpr uint32_t sector_size = chip::flash_sector_size;
    static constexpr uint32_t sector_count = chip::flash_sector_count;
    static constexpr uint32_t page_size = chip::flash_page_size;
    static constexpr uint32_t sram_base = chip::sram_base;
    static constexpr uint32_t sram_size = chip::sram_size;
    static constexpr uint32_t pcrop_unit = 2048;

    enum class CoreState { Running, Halted };

    Chip();

    std::vector<uint8_t> flash;
    std::vector<uint8_t> sram;
    OptionWords options;
    CoreState core = CoreState::Running;

    // A flash byte that keeps its erased value whatever is programmed (a weak cell).
    std::optional<uint32_t> stuck_cell;

    bool rdp_level1() const { return (options.optr & 0xFF) != 0xAA; }
    bool sector_write_protected(uint32_t sector) const;
    bool pcrop_covers(uint32_t address) const;

    static bool in_flash(uint32_t address) { return address - flash_base < flash_size; }
    static bool in_sram(uint32_t address) { return address - sram_base < sram_size; }

    // Debug reads and writes. On failure, fail_at holds the first address that failed.
    bool read(uint32_t address, size_t count, std::vector<uint8_t> &out, uint32_t &fail_at) const;
    bool write(uint32_t address, const uint8_t *data, size_t count, uint32_t &fail_at);

    // Flash driver operations; the callers check protection first.
    void erase_sector(uint32_t sector);
    void program(uint32_t offset, const uint8_t *data, size_t count);
    void mass_erase();

    // Core state after a reset: running, or halted at the reset vector.
    uint32_t reset_pc() const;
    uint32_t reset_msp() const;

    // The stored state (flash and option bytes) as bytes, and back; false if malformed.
    std::vector<uint8_t> serialize() const;
    bool deserialize(const std::vector<uint8_t> &bytes);

private:
    uint32_t flash_word(uint32_t offset) const;
};

} // namespace qzsim
