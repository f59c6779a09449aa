/*
 * Turns a loaded image into erase and write operations on the simulated chip's flash. flash_runs
 * cuts the sections into contiguous runs in ascending address order, which erase_run relies on to
 * erase a shared sector once. Protection can be checked for a whole image with runs_writable, and
 * flash_erase and flash_write check their own range again before changing anything. Both save the
 * chip's state at the end and also when the board leaves midway, so a partial result is kept.
 */
#include "flash_driver.h"

#include "commands.h"

#include <algorithm>
#include <cinttypes>

namespace qzsim {

// Appends to runs and outside without clearing them. For a section that leaves flash, outside gets
// the first address that does not fit, and the rest of that section is dropped.
void flash_runs(const Image &image, std::vector<FlashRun> &runs, std::vector<uint32_t> &outside)
{
    std::vector<const ImageSection *> sections;
    for (const auto &s : image.sections)
        if (!s.data.empty())
            sections.push_back(&s);
    // Stable, so sections with equal addresses keep their order in the image.
    std::stable_sort(sections.begin(), sections.end(),
                     [](auto *x, auto *y) { return x->address < y->address; });
    const uint64_t flash_end = static_cast<uint64_t>(Chip::flash_base) + Chip::flash_size;
    for (const ImageSection *s : sections) {
        // Kept in 64 bits so that a section running past 0xFFFFFFFF is noticed instead of wrapping
        // round to low addresses.
        uint64_t addr = s->address;
        size_t pos = 0;
        while (pos < s->data.size()) {
            const uint32_t a32 = static_cast<uint32_t>(addr);
            if (!Chip::in_flash(a32) || addr > 0xFFFFFFFFull) {
                outside.push_back(a32);
                break;
            }
            // Cut at the end of flash: a 0x30-byte section starting 0x10 before the end gives a
            // 0x10-byte run, and the next pass records the end address as outside.
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(s->data.size() - pos, flash_end - addr));
            const auto first = s->data.begin() + static_cast<std::ptrdiff_t>(pos);
            const auto last = first + static_cast<std::ptrdiff_t>(n);
            // Only an exact continuation is joined; a gap or an overlap starts a new run.
            if (!runs.empty() && runs.back().address + runs.back().data.size() == a32)
                runs.back().data.insert(runs.back().data.end(), first, last);
            else
                runs.push_back({a32, std::vector<uint8_t>(first, last)});
            pos += n;
            addr += n;
        }
    }
}

// Both sector numbers are inclusive. The first obstacle found is logged and ends the check;
// callers add their own line naming the operation that failed.
bool check_writable(DebugServer &server, uint32_t first, uint32_t last)
{
    if (server.chip.rdp_level1()) {
        server.log.error("qz32f030: flash is read protected (RDP level 1)");
        return false;
    }
    for (uint32_t s = first; s <= last; ++s) {
        if (server.chip.sector_write_protected(s)) {
            server.log.error(format("qz32f030: sector %" PRIu32 " is write protected", s));
            return false;
        }
    }
    return true;
}

bool flash_erase(DebugServer &server, uint32_t first, uint32_t last)
{
    Logger &log = server.log;
    if (!check_writable(server, first, last)) {
        log.error(format("failed erasing sectors %" PRIu32 " to %" PRIu32, first, last));
        return false;
    }
    log.info(format("qz32f030_erase first=%" PRIu32 ",last=%" PRIu32, first, last));
    for (uint32_t s = first; s <= last; ++s) {
        // Asked before each sector, so a board removed midway keeps the sectors erased so far and
        // loses no others.
        if (!server.board_still_there()) {
            server.save_state();
            log.error(format("failed erasing sectors %" PRIu32 " to %" PRIu32, first, last));
            return false;
        }
        server.chip.erase_sector(s);
        log.info(format("qz32f030_erase sector=%" PRIu32 " end", s));
    }
    log.info("qz32f030_erase end");
    // An erase whose state cannot be saved counts as failed, although the chip in memory is
    // already erased.
    return server.save_state();
}

// The offset counts from the start of flash, not from address zero. Nothing is erased here.
bool flash_write(DebugServer &server, uint32_t offset, const uint8_t *data, size_t count)
{
    Logger &log = server.log;
    // Must come before the page arithmetic, where count - 1 would wrap for an empty write.
    if (count == 0)
        return true;
    const uint32_t first_page = offset / Chip::page_size;
    const uint32_t last_page = static_cast<uint32_t>((offset + count - 1) / Chip::page_size);
    if (!check_writable(server, offset / Chip::sector_size,
                        static_cast<uint32_t>((offset + count - 1) / Chip::sector_size))) {
        log.error(format("error writing to flash at address 0x%8.8" PRIx32
                         " at offset 0x%8.8" PRIx32,
                         Chip::flash_base, offset));
        return false;
    }
    log.info(format(
        "qz32f030_write buffer=0x%08" PRIX32 ",offset=%" PRIu32 ",count=%zu,total_page=%" PRIu32,
        Chip::flash_base + offset, offset, (count + 3) / 4, last_page - first_page + 1));
    size_t done = 0;
    for (uint32_t page = first_page; page <= last_page; ++page) {
        const uint32_t page_end = (page + 1) * Chip::page_size;
        // The first piece runs to the end of its page and later ones start on a page boundary: 6
        // bytes starting 4 before a boundary go as 4, then 2.
        const size_t n = std::min<size_t>(count - done, page_end - (offset + done));
        // A board taken away in the middle keeps what reached it.
        if (!server.board_still_there()) {
            server.save_state();
            log.error(format("error writing to flash at address 0x%8.8" PRIx32
                             " at offset 0x%8.8" PRIx32,
                             Chip::flash_base, static_cast<uint32_t>(offset + done)));
            return false;
        }
        server.chip.program(static_cast<uint32_t>(offset + done), data + done, n);
        server.link_delay(n);
        done += n;
        log.info(format("qz32f030_write page_index=%" PRIu32 " end", page - first_page));
    }
    log.info("qz32f030_write end");
    return server.save_state();
}

// Goes through the runs before any is touched, so a protected sector under a later run is found
// while the flash is still unchanged. Runs must not be empty, since size - 1 gives the last byte;
// the erase flag only selects the error message.
bool runs_writable(DebugServer &server, const std::vector<FlashRun> &runs, bool erase)
{
    for (const auto &r : runs) {
        const uint32_t off = r.address - Chip::flash_base;
        const uint32_t fs = off / Chip::sector_size;
        const uint32_t ls = static_cast<uint32_t>((off + r.data.size() - 1) / Chip::sector_size);
        if (check_writable(server, fs, ls))
            continue;
        server.log.error(erase ? format("failed erasing sectors %" PRIu32 " to %" PRIu32, fs, ls)
                               : format("error writing to flash at address 0x%8.8" PRIx32
                                        " at offset 0x%8.8" PRIx32,
                                        Chip::flash_base, off));
        return false;
    }
    return true;
}

// Sectors below erased_below count as done, and the caller carries that value from run to run.
// After a run ending in sector 3 it is 4, so a next run over sectors 3 to 5 erases just 4 and 5.
// Erasing 3 again would wipe any data of the earlier run already written there.
bool erase_run(DebugServer &server, const FlashRun &r, uint32_t &erased_below)
{
    const uint32_t off = r.address - Chip::flash_base;
    const uint32_t end = static_cast<uint32_t>(off + r.data.size());
    const uint32_t ls = (end - 1) / Chip::sector_size;
    if (ls < erased_below)
        return true;
    const uint32_t fs = std::max(off / Chip::sector_size, erased_below);
    erased_below = ls + 1;
    // False when the start was raised to erased_below, so a shared sector brings no second
    // warning.
    if (off > fs * Chip::sector_size)
        server.log.warning(format("Adding extra erase range, 0x%8.8" PRIx32 " .. 0x%8.8" PRIx32,
                                  Chip::flash_base + fs * Chip::sector_size, r.address - 1));
    if (end != (ls + 1) * Chip::sector_size)
        server.log.warning(format("Adding extra erase range, 0x%8.8" PRIx32 " .. 0x%8.8" PRIx32,
                                  Chip::flash_base + end,
                                  Chip::flash_base + (ls + 1) * Chip::sector_size - 1));
    return flash_erase(server, fs, ls);
}

bool load_image_file(DebugServer &server, const std::string &file, uint32_t offset,
                     const std::string &type, Image &image)
{
    // A name with a NUL byte (Tcl's \x00) names no file: cut at the NUL it would name another
    // one. The message shows the name as far as a C string reaches.
    if (server.sandbox || file.find('\0') != std::string::npos) {
        server.log.error("couldn't open " + file.substr(0, file.find('\0')));
        return false;
    }
    ImageDiagnostics diag;
    const bool loaded = load_image(file, offset, type, image, diag);
    for (const auto &w : diag.warnings)
        server.log.warning(w);
    // Messages are passed on whether or not loading succeeded; an empty error string prints
    // nothing, and the result alone tells of failure.
    for (const auto &e : diag.errors)
        if (!e.empty())
            server.log.error(e);
    return loaded;
}

} // namespace qzsim
