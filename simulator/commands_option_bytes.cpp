// The chip's option bytes: read the three words, write a new set (as an option reload does).
#include "commands.h"

#include "image/hex_digit.h"

#include <cinttypes>

namespace qzsim {

namespace {

// "FLASH_OPTR=0x...,FLASH_SDKR=0x...,FLASH_WRPR=0x..." with exactly these labels in order.
bool parse_option_words(const std::string &text, OptionWords &w)
{
    const char *labels[3] = {"FLASH_OPTR=", "FLASH_SDKR=", "FLASH_WRPR="};
    uint32_t *fields[3] = {&w.optr, &w.sdkr, &w.wrpr};
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string label = labels[k];
        if (text.compare(pos, label.size(), label) != 0)
            return false;
        pos += label.size();
        if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0)
            pos += 2;
        size_t digits = 0;
        uint32_t v = 0;
        while (pos < text.size() && qzimage::hex_digit_value(text[pos]) >= 0) {
            if (++digits > 8)
                return false;
            v = v * 16 + static_cast<uint32_t>(qzimage::hex_digit_value(text[pos++]));
        }
        if (digits == 0)
            return false;
        *fields[k] = v;
        if (k < 2) {
            if (pos >= text.size() || text[pos] != ',')
                return false;
            ++pos;
        }
    }
    return pos == text.size();
}

// Both commands name the flash bank first; this chip has bank 0 only.
bool bank_exists(CommandCall &call)
{
    if (call.args[0] == "0")
        return true;
    call.server.log.error("flash bank " + call.args[0] + " does not exist");
    return false;
}

Status options_read(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.size() != 1)
        return SyntaxError;
    if (!bank_exists(call) || !server.probe_ok())
        return Fail;
    const OptionWords &w = server.chip.options;
    server.log.info(format("options_read FLASH_OPTR=0x%08" PRIX32 ",FLASH_SDKR=0x%08" PRIX32
                           ",FLASH_WRPR=0x%08" PRIX32,
                           w.optr, w.sdkr, w.wrpr));
    return Ok;
}

Status options_write(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.empty())
        return SyntaxError;
    if (!bank_exists(call) || !server.probe_ok())
        return Fail;
    OptionWords w;
    // Level 2 (0xCC) would lock the chip for good; this chip refuses to go there.
    if (server.faults.refuse_options_write || call.args.size() != 2 ||
        !parse_option_words(call.args[1], w) || (w.optr & 0xFF) == 0xCC) {
        server.log.info("options_write error");
        return Fail;
    }
    Chip &chip = server.chip;
    if (chip.rdp_level1() && (w.optr & 0xFF) == 0xAA)
        chip.mass_erase();
    chip.options = w;
    // An option reload resets the core, which the debugger catches halted.
    chip.core = Chip::CoreState::Halted;
    if (!server.save_state()) {
        server.log.info("options_write error");
        return Fail;
    }
    server.log.info("options_write ok");
    return Ok;
}

} // namespace

const std::vector<CommandRow> &option_byte_commands()
{
    static const std::vector<CommandRow> rows = {
        {"qz32f030 options_read", "bank_id", after_init<options_read>},
        {"qz32f030 options_write", "bank_id FLASH_OPTR=<hex>,FLASH_SDKR=<hex>,FLASH_WRPR=<hex>",
         after_init<options_write>},
    };
    return rows;
}

} // namespace qzsim
