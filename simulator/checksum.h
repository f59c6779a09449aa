// The checksum the server's verify commands compare, and the chip computing it over its own
// memory, as the server's checksum algorithm does on a target with a work area.
#pragma once

#include "debug_server.h"

#include <cstddef>
#include <cstdint>

namespace qzsim {

// CRC-32 with the polynomial 0x04C11DB7, bits taken most significant first, starting from
// 0xFFFFFFFF and with no final inversion: the server's checksum of an image section.
uint32_t image_checksum(const uint8_t *data, size_t size);

// The chip's checksum of [address, address + size): the loader goes to SRAM over the link and
// the core runs a bitwise CRC over the bytes, so the bytes themselves never cross the link.
// On a running core the loader cannot run: the server says so and reads the bytes instead.
// False, with the server's error logged, where the memory cannot be read.
bool target_checksum(DebugServer &server, uint32_t address, size_t size, uint32_t &crc);

} // namespace qzsim
