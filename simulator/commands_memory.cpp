// Memory: display (mdb, mdh, mdw) and write (mwb, mwh, mww), at top level and as the
// target's own subcommands.
#include "commands.h"

#include <cinttypes>
#include <cstdio>

namespace qzsim {

namespace {

// The access width from the command's last letter: b(yte), h(alf word), w(ord).
unsigned width_of(const std::string &name)
{
    // Works for both forms of the name, since "mdw" and "qz32f030.cpu mdw" end in the same letter.
    // A letter other than b or h counts as a word, and the name must not be empty.
    switch (name.back()) {
    case 'b':
        return 1;
    case 'h':
        return 2;
    default:
        return 4;
    }
}

// The words after an optional "phys", which only the top-level commands take.
std::vector<std::string> address_words(const CommandCall &call)
{
    // A space in the name marks a target subcommand such as "qz32f030.cpu mdw". There "phys" is
    // left in place and then fails as an address.
    std::vector<std::string> a = call.args;
    if (call.name.find(' ') == std::string::npos && !a.empty() && a[0] == "phys")
        a.erase(a.begin());
    return a;
}

Status display(CommandCall &call)
{
    DebugServer &server = call.server;
    const unsigned size = width_of(call.name);
    const std::vector<std::string> a = address_words(call);
    if (a.empty() || a.size() > 2)
        return SyntaxError;
    uint64_t address = 0, count = 1;
    if (!parse_number(a[0], 0xFFFFFFFFu, address))
        return invalid_argument(call, "address", a[0]);
    // Without a second word, count keeps its initial value of 1.
    if (a.size() == 2 && !parse_number(a[1], 0xFFFFFFFFu, count))
        return invalid_argument(call, "count", a[1]);
    if (!server.probe_ok())
        return Fail;
    std::vector<uint8_t> bytes;
    uint32_t fail_at = 0;
    if (!server.chip.read(static_cast<uint32_t>(address), count * size, bytes, fail_at)) {
        server.log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
        return Fail;
    }
    server.link_delay(bytes.size());
    // A line covers 32 bytes at any width: 32 bytes, 16 half words or 8 words.
    const unsigned per_line = 32 / size;
    std::string &out = call.result;
    // Bytes are the costliest width, at two digits and a space each. Each line adds 13 characters:
    // 12 for the address prefix and one for the newline. The last 16 cover a short final line.
    out.reserve(bytes.size() * 3 + bytes.size() / 32 * 13 + 16);
    char buf[16];
    for (uint64_t i = 0; i < count; ++i) {
        if (i % per_line == 0) {
            snprintf(buf, sizeof buf, "0x%8.8" PRIx32 ": ",
                     static_cast<uint32_t>(address + i * size));
            out += buf;
        }
        uint32_t v = 0;
        // Puts the value together with the lowest address as the lowest byte: 78 56 34 12 in
        // memory is shown as 12345678.
        for (unsigned b = 0; b < size; ++b)
            v |= static_cast<uint32_t>(bytes[i * size + b]) << (8 * b);
        snprintf(buf, sizeof buf, "%0*" PRIx32 " ", static_cast<int>(size * 2), v);
        out += buf;
        // Ends a full line and also a short last one, without doubling the newline when the last
        // unit fills its line.
        if (i % per_line == per_line - 1 || i == count - 1)
            out += '\n';
    }
    return Ok;
}

Status write(CommandCall &call)
{
    DebugServer &server = call.server;
    const unsigned size = width_of(call.name);
    const std::vector<std::string> a = address_words(call);
    if (a.size() < 2 || a.size() > 3)
        return SyntaxError;
    uint64_t address = 0, value = 0, count = 1;
    if (!parse_number(a[0], 0xFFFFFFFFu, address))
        return invalid_argument(call, "address", a[0]);
    // The value may be up to 64 bits at every width, and just its low bytes are stored: mwb with
    // 0x1234 writes 0x34.
    if (!parse_number(a[1], 0xFFFFFFFFFFFFFFFFull, value))
        return invalid_argument(call, "value", a[1]);
    if (a.size() == 3 && !parse_number(a[2], 0xFFFFFFFFu, count))
        return invalid_argument(call, "count", a[2]);
    if (!server.probe_ok())
        return Fail;
    // Only SRAM takes debug writes; find the first address that does not before building a
    // buffer, so a huge count fails at once.
    const uint64_t total = count * size;
    for (uint64_t i = 0; i < total; ++i) {
        const auto at = static_cast<uint32_t>(address + i);
        // The address is cut to 32 bits and could wrap round to SRAM again, so the index is
        // limited too. The loop therefore ends after sram_size + 1 steps at the latest, and
        // whatever passes it needs a buffer no larger than SRAM.
        if (!Chip::in_sram(at) || i >= Chip::sram_size) {
            server.log.error(format("Failed to write memory at 0x%8.8" PRIx32, at));
            return Fail;
        }
    }
    std::vector<uint8_t> data(total);
    // Repeats the value count times, lowest byte first, the same order in which display reads it
    // back.
    for (uint64_t i = 0; i < count; ++i)
        for (unsigned b = 0; b < size; ++b)
            data[i * size + b] = static_cast<uint8_t>(value >> (8 * b));
    uint32_t fail_at = 0;
    if (!server.chip.write(static_cast<uint32_t>(address), data.data(), data.size(), fail_at)) {
        server.log.error(format("Failed to write memory at 0x%8.8" PRIx32, fail_at));
        return Fail;
    }
    server.link_delay(data.size());
    return Ok;
}

} // namespace

const std::vector<CommandRow> &memory_commands()
{
    // One handler serves three widths and tells them apart by the command's name, so a new row
    // must end in the letter for its width.
    static const std::vector<CommandRow> rows = {
        {"mdb", "['phys'] address [count]", after_init<display>},
        {"mdh", "['phys'] address [count]", after_init<display>},
        {"mdw", "['phys'] address [count]", after_init<display>},
        {"mwb", "['phys'] address value [count]", after_init<write>},
        {"mwh", "['phys'] address value [count]", after_init<write>},
        {"mww", "['phys'] address value [count]", after_init<write>},
        {"qz32f030.cpu mdb", "address [count]", after_init<display>},
        {"qz32f030.cpu mdh", "address [count]", after_init<display>},
        {"qz32f030.cpu mdw", "address [count]", after_init<display>},
        {"qz32f030.cpu mwb", "address data [count]", after_init<write>},
        {"qz32f030.cpu mwh", "address data [count]", after_init<write>},
        {"qz32f030.cpu mww", "address data [count]", after_init<write>},
    };
    return rows;
}

} // namespace qzsim
