// The debug server behind its command language: what the configuration chose (adapter, probe,
// ports), the start-up that `init` runs, and the simulated chip with the faults acted out on it.
// The commands themselves live in tables, one file per group (see commands.h).
#pragma once

#include "chip.h"
#include "command_shell.h"
#include "faults.h"
#include "log.h"
#include "platform/regular_file.h"
#include "probes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzsim {

class DebugServer {
public:
    // state_path: the chip's state file in the plain case (one unnamed probe, none asked for
    // by serial); otherwise the probe in use keeps its chip in state_path + "." + serial.
    DebugServer(Logger &log, Faults faults, std::string state_path, Probes probes);

    Logger &log;
    Faults faults;
    Probes probes;
    Chip chip;
    CommandShell shell;

    // Chosen by the configuration before init.
    std::string adapter_driver;
    std::string adapter_serial;
    unsigned speed_khz = 0;
    std::string telnet_port = "4444";
    std::string tcl_port = "6666";
    std::string gdb_port = "3333";
    std::vector<std::string> search_dirs;
    // reset_config, word by word as the server shows it: which reset lines the board has,
    // how they are wired and driven, and whether a connect holds the reset line.
    struct ResetConfig {
        std::string signals = "none";
        std::string combination = "separate";
        std::string gating = "srst_gates_jtag";
        std::string trst_drive = "trst_push_pull";
        std::string srst_drive = "srst_open_drain";
        std::string connect = "connect_deassert_srst";
        bool has_srst() const { return signals == "srst_only" || signals == "trst_and_srst"; }
        bool connects_under_reset() const { return has_srst() && connect == "connect_assert_srst"; }
    } reset_config;

    // A sandbox (the fuzzer) opens no files, sleeps not and keeps no state.
    bool sandbox = false;
    // Opens the telnet port; gives the port in use (port 0 picks a free one) or the
    // reason it failed.
    std::function<bool(uint16_t port, uint16_t &bound, std::string &error)> start_listening;

    bool initialized = false;
    bool shutdown_requested = false;
    int exit_code = 0;

    // Opens the telnet port (and names the others) as the server does between its
    // configuration and its start-up; false after the error line when the port is taken.
    bool open_ports();
    // The start-up: adapter and probe, the target's debug port, the gdb port.
    Status init();
    // Counts a client command line (for the lost-probe fault).
    void count_command();
    // False (after the adapter's error lines) once the probe is gone, or (after a silent
    // target's lines) while no board sits in the socket; a board put in since the last
    // command is examined and its chip taken up.
    bool probe_ok();
    // False once the board examined last has left the socket (for transfers in progress).
    bool board_still_there();
    // The server's background poll of the target (from the main loop): a board taken away is
    // reported with upstream's polling lines, backing off; one put in is examined.
    void poll_target();
    // Waits as long as moving bytes over the link would take.
    void link_delay(size_t bytes);
    // Waits as long as the chip's core takes for so many cycles at its 8 MHz clock, scaled as
    // the link is (no wait without a link delay).
    void chip_delay(double cycles);
    void report_halted();
    // False, with an error on the console, when the state could not be kept.
    bool save_state();
    std::string find_file(const std::string &name) const;

private:
    bool open_probe();
    // Boards coming and going: QZSIM_BOARD (or QZSIM_BOARD_<SERIAL>) names a file that is
    // there while a board sits in the probe's socket.
    bool board_inserted(platform::FileIdentity *id) const;
    bool attach_board();
    void report_silent_target();

    std::string plain_state_path_;
    std::string state_path_;
    unsigned commands_seen_ = 0;
    bool probe_lost_ = false;
    std::string board_path_;      // empty: the target is always there
    bool board_attached_ = false; // the board in the socket has been examined
    platform::FileIdentity board_id_;
    unsigned poll_backoff_ = 1; // the background poll's interval in 100 ms steps
    int64_t next_poll_ms_ = 0;
};

} // namespace qzsim
