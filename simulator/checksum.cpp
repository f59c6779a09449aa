#include "checksum.h"

#include "commands.h"

#include <array>
#include <cinttypes>

namespace qzsim {
namespace {

// The loader's code and the registers set up to run it, as bytes moved over the link.
constexpr size_t checksum_loader_link_bytes = 96;
// A bitwise CRC loop on the chip's core: about eight cycles for each bit, a few more for
// loading the byte and counting.
constexpr double crc_cycles_per_byte = 70;

std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

} // namespace

uint32_t image_checksum(const uint8_t *data, size_t size)
{
    static const std::array<uint32_t, 256> table = make_table();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

bool target_checksum(DebugServer &server, uint32_t address, size_t size, uint32_t &crc)
{
    std::vector<uint8_t> bytes;
    uint32_t fail_at = 0;
    if (!server.chip.read(address, size, bytes, fail_at)) {
        server.log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
        return false;
    }
    if (server.chip.core == Chip::CoreState::Halted) {
        server.link_delay(checksum_loader_link_bytes);
        server.chip_delay(crc_cycles_per_byte * static_cast<double>(size));
    } else {
        // The loader runs only on a halted core; the server then reads the bytes and
        // computes the checksum itself.
        server.log.warning(std::string("[") + target_name + "] target not halted");
        server.log.error("error executing cortex_m crc algorithm");
        server.link_delay(size);
    }
    crc = image_checksum(bytes.data(), bytes.size());
    return true;
}

} // namespace qzsim
