/*
 * Holds what the command handlers share: error reports that return the matching status, number
 * parsing and printf-style formatting.
 */
#include "commands.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qzsim {

const char *const target_name = "qz32f030.cpu";

Status wrong_phase(CommandCall &call, const char *when)
{
    call.server.log.error("The '" + call.name + "' command must be used " + when + " 'init'.");
    return Fail;
}

bool parse_number(const std::string &text, uint64_t max, uint64_t &value)
{
    // strtoull would accept a sign and turn "-1" into a huge value, and text after an embedded NUL
    // would go unnoticed.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ' ||
        text.find('\0') != std::string::npos)
        return false;
    // strtoull sets errno on overflow but does not clear it. Base 0 reads "0x10" as 16 and "010"
    // as 8.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

Status invalid_argument(CommandCall &call, const std::string &option, const std::string &word)
{
    call.server.log.error("Invalid command argument");
    call.result = option + " option value ('" + word + "') is not valid\n";
    return ArgumentInvalid;
}

std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 511 characters.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace qzsim
