// The chip's flash driver as the server's flash commands use it: protection checks, the
// driver's progress lines, and images cut into runs of flash bytes.
#pragma once

#include "debug_server.h"
#include "image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzsim {

// One run of flash bytes that the driver writes in one go.
struct FlashRun {
    uint32_t address;
    std::vector<uint8_t> data;
};

// Splits an image into runs of contiguous flash bytes; the parts outside flash are named
// so that the caller can warn about them, as the server does before skipping them.
void flash_runs(const Image &image, std::vector<FlashRun> &runs, std::vector<uint32_t> &outside);

// False, with the reason logged, when read protection or a write-protected sector is in the way.
bool check_writable(DebugServer &server, uint32_t first_sector, uint32_t last_sector);
bool flash_erase(DebugServer &server, uint32_t first_sector, uint32_t last_sector);
bool flash_write(DebugServer &server, uint32_t offset, const uint8_t *data, size_t count);
// Checks every sector the runs need first, so that nothing is touched when one is protected.
bool runs_writable(DebugServer &server, const std::vector<FlashRun> &runs, bool erase);
// Erases the sectors a run covers from sector erased_below on (the sectors below it are erased
// already by this write), warning about the bytes outside the run that go with them; moves
// erased_below past the run's last sector.
bool erase_run(DebugServer &server, const FlashRun &run, uint32_t &erased_below);

// Reads an image file exactly as named (type: empty, or the name of an image type); the
// loader's warnings and errors go to the log.
bool load_image_file(DebugServer &server, const std::string &file, uint32_t offset,
                     const std::string &type, Image &image);

} // namespace qzsim
