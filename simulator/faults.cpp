/*
 * Reads the fault switches from the environment into a Faults value. The switches without a serial
 * are read first, and a probe's own are laid over them once its serial is known.
 */
#include "faults.h"

#include <cstdlib>
#include <string>

namespace qzsim {

namespace {

// On for a set, non-empty value other than exactly "0", so "false" and "00" also switch it on.
bool flag(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

std::optional<unsigned long> number(const std::string &name_text)
{
    const char *v = std::getenv(name_text.c_str());
    if (!v || !*v)
        return std::nullopt;
    char *end = nullptr;
    // Base 0 lets the prefix choose: 16 and 0x10 both give 16, 010 gives 8. Trailing text as in
    // "16k" discards the value.
    unsigned long n = std::strtoul(v, &end, 0);
    if (*end != '\0')
        return std::nullopt;
    return n;
}

} // namespace

Faults Faults::from_environment()
{
    Faults f;
    f.no_probe = flag("QZSIM_NO_PROBE");
    f.silent_target = flag("QZSIM_SILENT_TARGET");
    f.refuse_options_write = flag("QZSIM_REFUSE_OPTIONS_WRITE");
    f.swd_off_while_running = flag("QZSIM_SWD_OFF_WHILE_RUNNING");
    if (auto n = number("QZSIM_PROBE_LOST_AFTER"))
        f.probe_lost_after = static_cast<unsigned>(*n);
    if (auto n = number("QZSIM_STUCK_CELL"))
        f.stuck_cell = static_cast<uint32_t>(*n);
    if (const char *v = std::getenv("QZSIM_LINK_DELAY"); v && *v)
        f.link_delay = std::strtod(v, nullptr);
    if (f.link_delay < 0)
        f.link_delay = 0;
    return f;
}

void Faults::apply_probe_switches(const std::string &serial)
{
    // Without a usable number for this serial, the value already held stays.
    if (auto n = number("QZSIM_PROBE_LOST_AFTER_" + serial))
        probe_lost_after = static_cast<unsigned>(*n);
    if (auto n = number("QZSIM_STUCK_CELL_" + serial))
        stuck_cell = static_cast<uint32_t>(*n);
}

} // namespace qzsim
