// Faults chosen by environment variables, for tests and demonstrations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qzsim {

struct Faults {
    bool no_probe = false;                    // QZSIM_NO_PROBE=1
    bool silent_target = false;               // QZSIM_SILENT_TARGET=1
    std::optional<unsigned> probe_lost_after; // QZSIM_PROBE_LOST_AFTER=N
    std::optional<uint32_t> stuck_cell;       // QZSIM_STUCK_CELL=ADDRESS
    double link_delay = 0.0;                  // QZSIM_LINK_DELAY=FACTOR
    bool refuse_options_write = false;        // QZSIM_REFUSE_OPTIONS_WRITE=1
    // Firmware that turns the debug pins off once it runs: only a connect with the reset line
    // held (reset_config ... connect_assert_srst) finds the target.
    bool swd_off_while_running = false; // QZSIM_SWD_OFF_WHILE_RUNNING=1

    static Faults from_environment();
    // QZSIM_STUCK_CELL_<SERIAL> and QZSIM_PROBE_LOST_AFTER_<SERIAL> act on that probe alone,
    // over the switches without a serial.
    void apply_probe_switches(const std::string &serial);
};

} // namespace qzsim
