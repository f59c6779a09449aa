// Flash: the bank, erasing sectors, writing and verifying images, and the program helper.
#include "checksum.h"
#include "commands.h"
#include "flash_driver.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>

namespace qzsim {

namespace {

// Elapsed time comes from the steady clock, so a change of the system time during a long erase or
// write can't make it jump or turn negative.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The duration is raised to at least a microsecond, so a run too short for the clock to measure
// doesn't divide by zero. 2048 bytes in 0.5 s gives 4.0, and no bytes at all gives 0.
double kib_per_second(size_t bytes, double seconds)
{
    return bytes / 1024.0 / std::max(seconds, 1e-6);
}

// Takes off at most one newline and leaves an empty string as it is. The failure paths use it on
// partly built output, whose lines each end in a newline.
std::string without_last_newline(std::string s)
{
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// FILE [OFFSET [TYPE]] from args[first]: the offset as a number, the type passed on as named.
bool image_args(CommandCall &call, size_t first, uint32_t &offset, std::string &type)
{
    const auto &a = call.args;
    offset = 0;
    // With first = 0, "app.bin 0x100 bin" has an offset (3 > 1) and a type (3 > 2), while
    // "app.bin" alone gives offset 0 and an empty type. False is returned only when an offset word
    // is present and bad, so callers may name args[first + 1] in their error without checking the
    // size again.
    if (a.size() > first + 1) {
        uint64_t v = 0;
        if (!parse_number(a[first + 1], 0xFFFFFFFFu, v))
            return false;
        // parse_number was given a 32-bit maximum, so the cast drops no bits.
        offset = static_cast<uint32_t>(v);
    }
    type = a.size() > first + 2 ? a[first + 2] : std::string();
    return true;
}

// Answers from the chip's constants alone and never probes, which is why its table row needs no
// phase check.
Status banks(CommandCall &call)
{
    call.result = format("#0 : qz32f030.flash (qz32f030) at 0x%8.8" PRIx32 ", size 0x%8.8" PRIx32
                         ", buswidth 0, chipwidth 0\n",
                         Chip::flash_base, Chip::flash_size);
    return Ok;
}

Status info(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.empty() || call.args.size() > 2)
        return SyntaxError;
    // The bank is compared as text here, so just the word "0" matches. erase_sector parses its
    // bank as a number instead.
    if (call.args[0] != "0") {
        server.log.error("flash bank " + call.args[0] + " does not exist");
        return Fail;
    }
    if (!server.probe_ok())
        return Fail;
    std::string &out = call.result;
    out = format("#0 : qz32f030 at 0x%8.8" PRIx32 ", size 0x%8.8" PRIx32
                 ", buswidth 0, chipwidth 0\n",
                 Chip::flash_base, Chip::flash_size);
    // The addresses listed are offsets from the start of the bank: sector 2 is shown at 2 *
    // sector_size, without flash_base added.
    for (uint32_t s = 0; s < Chip::sector_count; ++s)
        out += format("\t#%3" PRIu32 ": 0x%8.8" PRIx32 " (0x%" PRIx32 " %" PRIu32 "kB) %s\n", s,
                      s * Chip::sector_size, Chip::sector_size, Chip::sector_size >> 10,
                      server.chip.sector_write_protected(s) ? "protected" : "not protected");
    out += format("qz32f030: %" PRIu32 " KiB flash, RDP level %d\n", Chip::flash_size >> 10,
                  server.chip.rdp_level1() ? 1 : 0);
    return Ok;
}

// Erases the sectors first to last, both ends included, so "0 3 3" erases one sector. Every
// argument is checked before the probe is asked, so a bad range is reported without touching the
// target.
Status erase_sector(CommandCall &call)
{
    DebugServer &server = call.server;
    const auto &a = call.args;
    if (a.size() != 3)
        return SyntaxError;
    uint64_t bank = 0, first = 0, last = 0;
    if (!parse_number(a[0], 0xFFFFFFFFu, bank))
        return invalid_argument(call, "bank_id", a[0]);
    if (bank != 0) {
        server.log.error("flash bank " + a[0] + " does not exist");
        return Fail;
    }
    if (!parse_number(a[1], 0xFFFFFFFFu, first))
        return invalid_argument(call, "first", a[1]);
    // The word "last" stands for the highest sector number, so scripts need not know how many
    // sectors the chip has.
    if (a[2] == "last")
        last = Chip::sector_count - 1;
    else if (!parse_number(a[2], 0xFFFFFFFFu, last))
        return invalid_argument(call, "last", a[2]);
    // This check and the next work as a pair: last is held to the final sector and first to last,
    // so both fit in 32 bits when they are cast for flash_erase below.
    if (first > last) {
        call.result = "ERROR: first sector must be <= last";
        return Fail;
    }
    if (last > Chip::sector_count - 1) {
        call.result = format("ERROR: last sector must be <= %" PRIu32, Chip::sector_count - 1);
        return Fail;
    }
    if (!server.probe_ok())
        return Fail;
    // Timing starts after the probe check, so the reported seconds cover the erase alone.
    const auto start = std::chrono::steady_clock::now();
    if (!flash_erase(server, static_cast<uint32_t>(first), static_cast<uint32_t>(last)))
        return Fail;
    call.result = format("erased sectors %" PRIu64 " through %" PRIu64 " on flash bank 0 in %fs\n",
                         first, last, seconds_since(start));
    return Ok;
}

// Loads the image, cuts it into runs that lie in flash, checks that they can be written, then
// erases and writes run by run. A failure in the loop returns at once and leaves the runs before
// it written.
Status write_image(CommandCall &call)
{
    DebugServer &server = call.server;
    const auto &a = call.args;
    size_t i = 0;
    bool erase = false;
    // The option words may come in any order and may repeat, but must stand before the file name.
    // "unlock" is accepted and sets nothing. Afterwards i is the index of the file name.
    for (; i < a.size() && (a[i] == "erase" || a[i] == "unlock"); ++i)
        erase = erase || a[i] == "erase";
    // At least a file name must be left, and at most file, offset and type. For "erase app.bin
    // 0x100", i is 1 and the size 3 is within the limit of 4.
    if (i >= a.size() || a.size() > i + 3)
        return SyntaxError;
    std::string out = erase ? "auto erase enabled\n" : "";
    uint32_t offset = 0;
    std::string type;
    if (!image_args(call, i, offset, type))
        return invalid_argument(call, "offset", a[i + 1]);
    const std::string &file = a[i];
    const auto start = std::chrono::steady_clock::now();
    Image image;
    std::vector<FlashRun> runs;
    std::vector<uint32_t> outside;
    // Set before the first step that can fail, so a failed write still shows that auto erase was
    // on. Success replaces it with the full text below.
    call.result = without_last_newline(out);
    // The file is loaded first, so an unreadable image ends the command before the probe is asked.
    if (!load_image_file(server, file, offset, type, image) || !server.probe_ok())
        return Fail;
    flash_runs(image, runs, outside);
    // All runs are checked together before the loop below erases or writes the first one, so a
    // refusal here doesn't leave a half-written image.
    if (!runs_writable(server, runs, erase))
        return Fail;
    // Addresses outside the flash bring a warning and not a failure; the runs inside it are still
    // written.
    for (uint32_t addr : outside)
        server.log.warning(format("no flash bank found for address 0x%8.8" PRIx32, addr));
    size_t written = 0;
    // Pieces of one image can share a sector (a serial number field beside the code): each
    // sector is erased once, before the first piece in it, never again under a written piece.
    uint32_t erased_below = 0;
    for (const auto &r : runs) {
        if (erase && !erase_run(server, r, erased_below))
            return Fail;
        // The driver call takes an offset into the bank, not an absolute address: a run at
        // flash_base + 0x400 is passed as 0x400.
        if (!flash_write(server, r.address - Chip::flash_base, r.data.data(), r.data.size()))
            return Fail;
        written += r.data.size();
    }
    // The clock was started before the file was loaded, so this time and the rate cover loading,
    // erasing and writing.
    const double secs = seconds_since(start);
    call.result = out + format("wrote %zu bytes from file %s in %fs (%0.3f KiB/s)\n", written,
                               file.c_str(), secs, kib_per_second(written, secs));
    return Ok;
}

// Checks only the parts of the image that lie in flash, as write_image would place them, and stops
// at the first run that differs. verify_sections below goes by the image's sections instead and
// lists the differing bytes.
Status flash_verify_image(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.empty() || call.args.size() > 3)
        return SyntaxError;
    uint32_t offset = 0;
    std::string type;
    if (!image_args(call, 0, offset, type))
        return invalid_argument(call, "offset", call.args[1]);
    const std::string &file = call.args[0];
    const auto start = std::chrono::steady_clock::now();
    Image image;
    if (!load_image_file(server, file, offset, type, image) || !server.probe_ok())
        return Fail;
    std::vector<FlashRun> runs;
    std::vector<uint32_t> outside;
    flash_runs(image, runs, outside);
    for (uint32_t addr : outside)
        server.log.warning(format("no flash bank found for address 0x%8.8" PRIx32, addr));
    size_t verified = 0;
    // The driver's verify compares the chip's checksum of each run with the image's.
    for (const auto &r : runs) {
        uint32_t chip_crc = 0;
        // Failing to get a checksum from the chip is kept apart from a checksum that differs: just
        // the second one logs "verify failed".
        if (!target_checksum(server, r.address, r.data.size(), chip_crc))
            return Fail;
        if (chip_crc != image_checksum(r.data.data(), r.data.size())) {
            // The second address is the run's offset within the bank, so flash_base has to be
            // added to find it in the chip's memory map.
            server.log.error(format("verify failed in bank at 0x%8.8" PRIx32
                                    " starting at 0x%8.8" PRIx32,
                                    Chip::flash_base, r.address - Chip::flash_base));
            return Fail;
        }
        verified += r.data.size();
    }
    const double secs = seconds_since(start);
    call.result = format("verified %zu bytes from file %s in %fs (%0.3f KiB/s)\n", verified,
                         file.c_str(), secs, kib_per_second(verified, secs));
    return Ok;
}

// The target-level verify: the chip computes each section's checksum; a section whose
// checksum differs from the image's is read back and compared byte by byte, listing up to 128
// differing bytes. With checksum_only, a differing checksum fails at once.
Status verify_sections(CommandCall &call, bool checksum_only)
{
    DebugServer &server = call.server;
    if (call.args.empty() || call.args.size() > 3)
        return SyntaxError;
    uint32_t offset = 0;
    std::string type;
    if (!image_args(call, 0, offset, type))
        return invalid_argument(call, "offset", call.args[1]);
    const auto start = std::chrono::steady_clock::now();
    Image image;
    if (!load_image_file(server, call.args[0], offset, type, image) || !server.probe_ok())
        return Fail;
    std::string out;
    // Counted over the whole image and not per section, so the limit of 128 and the numbers in the
    // diff lines run on from one section to the next.
    unsigned diffs = 0;
    for (const auto &s : image.sections) {
        // An empty section has nothing to compare, so the chip isn't asked for a checksum of zero
        // bytes.
        if (s.data.empty())
            continue;
        uint32_t chip_crc = 0;
        if (!target_checksum(server, s.address, s.data.size(), chip_crc)) {
            // The differences found in earlier sections are still handed back when a later section
            // can't be checked.
            call.result = without_last_newline(out);
            return Fail;
        }
        if (chip_crc == image_checksum(s.data.data(), s.data.size()))
            continue;
        if (checksum_only) {
            server.log.error("checksum mismatch");
            return Fail;
        }
        // Logged only while no difference has been counted, so once one section has listed
        // differing bytes, later ones add theirs without repeating the message.
        if (diffs == 0)
            server.log.error("checksum mismatch - attempting binary compare");
        std::vector<uint8_t> got;
        uint32_t fail_at = 0;
        if (!server.chip.read(s.address, s.data.size(), got, fail_at)) {
            server.log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
            call.result = without_last_newline(out);
            return Fail;
        }
        server.link_delay(got.size());
        // The bound is the number of bytes read back, and the same index is used on the section's
        // data, so this relies on the read giving no more bytes than were asked for.
        for (size_t t = 0; t < got.size(); ++t) {
            if (got[t] == s.data[t])
                continue;
            // The increment happens inside the argument list, so numbering starts at 0: the 128
            // lines allowed are diff 0 to diff 127.
            out += format("diff %u address 0x%08" PRIx32 ". Was 0x%02x instead of 0x%02x\n",
                          diffs++, static_cast<uint32_t>(s.address + t), got[t], s.data[t]);
            if (diffs == 128) {
                call.result = out + "More than 128 errors, the rest are not printed.";
                return Fail;
            }
        }
    }
    // Differences are a failure even though the comparison itself ran to its end. The listing goes
    // into the result, so the caller sees which bytes differ.
    if (diffs > 0) {
        call.result = out + "No more differences found.";
        return Fail;
    }
    const double secs = seconds_since(start);
    call.result = format("verified %zu bytes in %fs (%0.3f KiB/s)\n", image.size(), secs,
                         kib_per_second(image.size(), secs));
    return Ok;
}

// A handler in the command table takes just the CommandCall, so this and the next function each
// fix the checksum_only flag for verify_sections.
Status verify_image(CommandCall &call)
{
    return verify_sections(call, false);
}

Status verify_image_checksum(CommandCall &call)
{
    return verify_sections(call, true);
}

// The program helper as the server's startup script has it, step for step: the file name is
// wrapped in braces and the flash commands are evaluated once more, so the name is parsed a
// second time (an unbalanced brace in it fails there). Its errors carry the script's trace.
class ProgramRun {
public:
    // Keeps references to the call and its server, so an object must not outlive the command that
    // made it; program() uses it as a temporary.
    explicit ProgramRun(CommandCall &call) : call_(call), server_(call.server) {}
    Status run();

private:
    // The lines of the startup script where a step is evaluated and where its failure is raised.
    struct Step {
        const char *failure;
        // Put in the trace when the helper was told to exit.
        int eval_line;
        // Put in the trace as the program_error line when the helper doesn't exit.
        int raise_line;
    };
    // The shell's code 0 means success. Each step runs as a command line through the shell, not as
    // a direct call of its handler.
    bool eval(const std::string &script) { return server_.shell.eval(script) == 0; }
    Status failed(const Step &step, bool exit_now);

    CommandCall &call_;
    DebugServer &server_;
};

// Ends the helper after a failed step. Without exit the message becomes the error itself, with a
// three-level trace; with exit the message is logged and the server is told to shut down.
Status ProgramRun::failed(const Step &step, bool exit_now)
{
    const char *const startup = "embedded:startup.tcl";
    if (!exit_now)
        return server_.shell.raise(
            call_, step.failure,
            {{"", startup, 1516}, {"program_error", startup, step.raise_line}, {"program", "", 0}});
    // With exit the helper says why, then `shutdown error` fails it: the error then carries
    // no message and the trace of the step that failed.
    server_.log.user(step.failure);
    // The shutdown command sets the server's exit code to 1 when given "error", so a script that
    // started the server can tell that programming failed.
    server_.shell.eval("shutdown error");
    server_.shell.raise(call_, "", {{"", startup, step.eval_line}});
    return Fail;
}

Status ProgramRun::run()
{
    const auto &a = call_.args;
    if (a.empty()) {
        call_.result = "wrong # args: should be \"program filename ?arg ...?\"";
        return ScriptError;
    }
    bool verify = false, reset = false, exit_after = false, preverify = false;
    std::string address;
    // Any word that isn't one of the four flags is taken as the address, and a later one replaces
    // an earlier one. The leading space lets it be joined straight to the file name: "app.bin
    // verify 0x08000000" gives "{app.bin} 0x08000000".
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "preverify")
            preverify = true;
        else if (a[i] == "verify")
            verify = true;
        else if (a[i] == "reset")
            reset = true;
        else if (a[i] == "exit")
            exit_after = true;
        else
            address = " " + a[i];
    }
    const std::string flash_args = "{" + a[0] + "}" + address;
    Logger &log = server_.log;
    // A failed init passes true whether or not "exit" was given, so it shuts the server down in
    // both cases. The later steps pass exit_after.
    if (!eval("init"))
        return failed({"** OpenOCD init failed **", 1547, 1548}, true);
    if (!eval("reset init"))
        return failed({"** Unable to reset target **", 1552, 1553}, exit_after);
    bool needs_flash = true;
    if (preverify) {
        log.user("**pre-verifying**");
        // A mismatch here isn't an error; it just means that flashing goes ahead. A match skips
        // the later verify as well, since that stands inside the flashing branch.
        if (eval("verify_image " + flash_args)) {
            log.user("**Verified OK - No flashing**");
            needs_flash = false;
        }
    }
    if (needs_flash) {
        log.user("** Programming Started **");
        if (!eval("flash write_image erase " + flash_args))
            return failed({"** Programming Failed **", 1569, 1581}, exit_after);
        log.user("** Programming Finished **");
        if (verify) {
            log.user("** Verify Started **");
            if (!eval("verify_image " + flash_args))
                return failed({"** Verify Failed **", 1574, 1577}, exit_after);
            log.user("** Verified OK **");
        }
    }
    if (reset) {
        log.user("** Resetting Target **");
        // This step doesn't go through failed(): the shell's own code and result are passed on,
        // without a "**" message or a shutdown.
        const int code = server_.shell.eval("reset run");
        if (code != 0) {
            call_.result = server_.shell.result();
            return static_cast<Status>(code);
        }
    }
    // The status of shutdown becomes the helper's own, so its request to close the connection
    // reaches the caller.
    if (exit_after)
        return static_cast<Status>(server_.shell.eval("shutdown"));
    return Ok;
}

Status program(CommandCall &call)
{
    return ProgramRun(call).run();
}

} // namespace

const std::vector<CommandRow> &flash_commands()
{
    // Built on the first call and kept, so the returned reference stays valid. "program" has no
    // phase check because it runs init itself. The two verify_image rows differ: the one under
    // "flash" compares flash runs, the other whole sections.
    static const std::vector<CommandRow> rows = {
        {"flash banks", "", banks},
        {"flash erase_sector", "bank_id first_sector_num (last_sector_num|'last')",
         after_init<erase_sector>},
        {"flash info", "bank_id ['sectors']", after_init<info>},
        {"flash verify_image", "filename [offset [file_type]]", after_init<flash_verify_image>},
        {"flash write_image", "[erase] [unlock] filename [offset [file_type]]",
         after_init<write_image>},
        {"program", "<filename> [address] [pre-verify] [verify] [reset] [exit]", program},
        {"verify_image", "filename [offset [type]]", after_init<verify_image>},
        {"verify_image_checksum", "filename [offset [type]]", after_init<verify_image_checksum>},
    };
    return rows;
}

} // namespace qzsim
