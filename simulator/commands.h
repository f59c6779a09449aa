// The server's commands, one table of {name, usage, handler} per group, and what their
// handlers share: the target's name, the rule for numbers, and the before/after-init rule.
#pragma once

#include "command_shell.h"
#include "debug_server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzsim {

extern const char *const target_name;

const std::vector<CommandRow> &server_commands();
const std::vector<CommandRow> &run_control_commands();
const std::vector<CommandRow> &memory_commands();
const std::vector<CommandRow> &flash_commands();
const std::vector<CommandRow> &option_byte_commands();

// Configuration commands refuse to run once the server is up, target commands before it is.
Status wrong_phase(CommandCall &call, const char *when);
template <Handler H> Status before_init(CommandCall &call)
{
    return call.server.initialized ? wrong_phase(call, "before") : H(call);
}
template <Handler H> Status after_init(CommandCall &call)
{
    return call.server.initialized ? H(call) : wrong_phase(call, "after");
}

// The server's number rule: C's strtoul with base 0 over the whole word, at most max.
bool parse_number(const std::string &text, uint64_t max, uint64_t &value);
// A word that is no number: "Invalid command argument" and which option it was.
Status invalid_argument(CommandCall &call, const std::string &option, const std::string &word);

// MinGW checks the old Windows formats under "printf"; the C99 ones (%zu) are "gnu_printf".
#ifdef __MINGW32__
#define QZSIM_PRINTF_FORMAT gnu_printf
#else
#define QZSIM_PRINTF_FORMAT printf
#endif
std::string format(const char *fmt, ...) __attribute__((format(QZSIM_PRINTF_FORMAT, 1, 2)));

} // namespace qzsim
