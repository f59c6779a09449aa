#include "debug_server.h"

#include "commands.h"
#include "state_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qzsim {

namespace {

bool file_exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

DebugServer::DebugServer(Logger &logger, Faults f, std::string state_path, Probes attached)
    : log(logger), faults(f), probes(std::move(attached)), shell(*this),
      plain_state_path_(std::move(state_path)), state_path_(plain_state_path_)
{
    chip.stuck_cell = faults.stuck_cell;
    for (const auto *table : {&server_commands(), &run_control_commands(), &memory_commands(),
                              &flash_commands(), &option_byte_commands()})
        shell.add_table(*table);
}

Status DebugServer::init()
{
    if (initialized)
        return Ok;
    if (adapter_driver.empty()) {
        log.error("Debug Adapter has to be specified, see \"adapter driver\" command");
        return Fail;
    }
    if (!open_probe())
        return Fail;
    if (speed_khz == 0) {
        log.warning("An adapter speed is not selected in the init scripts. OpenOCD will try to "
                    "run the adapter at the low speed (100 kHz)");
        log.warning("To remove this warnings and achieve reasonable communication speed with the "
                    "target, set \"adapter speed\" or \"jtag_rclk\" in the init scripts.");
        speed_khz = 100;
    }
    log.info("clock speed " + std::to_string(speed_khz) + " kHz");
    // With boards coming and going, an empty socket at the start is a silent target too; so is
    // firmware that has turned the debug pins off, unless the connect holds it in reset.
    const bool pins_off = faults.swd_off_while_running && !reset_config.connects_under_reset();
    if (faults.silent_target || pins_off || (!board_path_.empty() && !attach_board())) {
        log.error("Error connecting DP: cannot read IDR");
        log.user("");
        return Fail;
    }
    log.info("SWD DPIDR 0x0bc11477");
    log.info(std::string("[") + target_name + "] Cortex-M0+ r0p1 processor detected");
    log.info(std::string("[") + target_name + "] target has 4 breakpoints, 2 watchpoints");
    next_poll_ms_ = now_ms() + 100;
    if (gdb_port == "disabled") {
        log.info("gdb port disabled");
    } else {
        log.info(std::string("starting gdb server for ") + target_name + " on " + gdb_port);
        log.info("Listening on port " + gdb_port + " for gdb connections");
    }
    initialized = true;
    shell.eval("_run_post_init_commands");
    return Ok;
}

// The tcl and telnet servers open after the configuration, before the start-up (unless the
// configuration ran init itself). The tcl and gdb ports are announced, not served.
bool DebugServer::open_ports()
{
    if (tcl_port == "disabled")
        log.info("tcl server disabled");
    else
        log.info("Listening on port " + tcl_port + " for tcl connections");
    if (telnet_port == "disabled") {
        log.info("telnet server disabled");
        return true;
    }
    uint64_t port = 0;
    parse_number(telnet_port, 0xFFFF, port);
    uint16_t bound = static_cast<uint16_t>(port);
    std::string error;
    if (start_listening && !start_listening(bound, bound, error)) {
        log.error("couldn't bind telnet to socket on port " + telnet_port + ": " + error);
        return false;
    }
    log.info("Listening on port " + std::to_string(bound) + " for telnet connections");
    return true;
}

// The adapter finds its probe (the one asked for by serial, else the first attached) and the
// chip behind it comes back as that probe's state file left it.
bool DebugServer::open_probe()
{
    const bool cmsis_dap = adapter_driver == "cmsis-dap";
    const bool by_serial = !adapter_serial.empty();
    if (faults.no_probe || (by_serial && !probes.has(adapter_serial))) {
        log.error(cmsis_dap ? "unable to find a matching CMSIS-DAP device"
                            : "No J-Link device found");
        return false;
    }
    const std::string serial = by_serial ? adapter_serial : probes.serials.front();
    const bool reports_serial = by_serial || probes.named;
    faults.apply_probe_switches(serial);
    if (cmsis_dap) {
        // As upstream's CMSIS-DAP v2 driver names the probe it opened.
        log.info("Using CMSIS-DAPv2 interface with VID:PID=0xc251:0xf001, serial=" + serial);
        log.info("CMSIS-DAP: SWD supported");
        log.info("CMSIS-DAP: FW Version = 2.1.0");
        if (reports_serial)
            log.info("CMSIS-DAP: Serial# = " + serial);
        log.info("CMSIS-DAP: Interface Initialised (SWD)");
        log.info("SWCLK/TCK = 1 SWDIO/TMS = 1 TDI = 0 TDO = 0 nTRST = 0 nRESET = 1");
        log.info("CMSIS-DAP: Interface ready");
    } else {
        log.info("J-Link V11 compiled Jan  7 2020 16:52:13");
        log.info("Hardware version: 11.00");
        log.info("VTarget = 3.300 V");
    }
    state_path_ = reports_serial ? probe_state_path(plain_state_path_, serial) : plain_state_path_;
    if (const char *board = std::getenv(("QZSIM_BOARD_" + serial).c_str()); board && *board)
        board_path_ = board;
    else if (const char *any = std::getenv("QZSIM_BOARD"); any && *any)
        board_path_ = any;
    if (!board_path_.empty())
        return true; // each board brings its own chip when it is examined
    // A chip that cannot come back as it was must not silently come back blank.
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_state_file(state_path_, bytes, problem)) {
        log.error("couldn't read state file " + state_path_ + ": " + problem);
        return false;
    }
    if (!bytes.empty() && !chip.deserialize(bytes)) {
        log.error("state file " + state_path_ + " is truncated or garbled (" +
                  std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    chip.stuck_cell = faults.stuck_cell;
    return true;
}

bool DebugServer::save_state()
{
    if (state_path_.empty())
        return true;
    std::string problem;
    if (write_state_file(state_path_, chip.serialize(), problem))
        return true;
    log.error("couldn't write state file " + state_path_ + ": " + problem);
    return false;
}

void DebugServer::count_command()
{
    ++commands_seen_;
    if (faults.probe_lost_after && commands_seen_ > *faults.probe_lost_after)
        probe_lost_ = true;
}

bool DebugServer::probe_ok()
{
    if (probe_lost_) {
        log.error("CMSIS-DAP command CMD_CONNECT failed.");
        log.error("CMSIS-DAP command CMD_DISCONNECT failed.");
        log.error("error writing data: No such device");
        return false;
    }
    if (board_path_.empty() || sandbox || board_still_there())
        return true;
    // The debug port is connected again, as the server does before touching the target.
    if (!attach_board()) {
        report_silent_target();
        return false;
    }
    log.info("SWD DPIDR 0x0bc11477");
    log.info(std::string("[") + target_name + "] Cortex-M0+ r0p1 processor detected");
    poll_backoff_ = 1;
    return true;
}

bool DebugServer::board_inserted(platform::FileIdentity *id) const
{
    return platform::regular_file_identity(board_path_, id);
}

bool DebugServer::board_still_there()
{
    if (board_path_.empty())
        return true;
    platform::FileIdentity id;
    if (board_attached_ && board_inserted(&id) && id == board_id_)
        return true;
    if (board_attached_) {
        board_attached_ = false;
        poll_backoff_ = 1;
    }
    return false;
}

// A board in the socket: its chip comes from the state file its board file names (first
// line), or factory-fresh; "QZSIM_STUCK_CELL=ADDRESS" on a later line gives it a weak cell.
bool DebugServer::attach_board()
{
    platform::FileIdentity id;
    if (!board_inserted(&id))
        return false;
    std::ifstream file(board_path_);
    std::string line;
    std::getline(file, line);
    state_path_ = trimmed(line);
    chip = Chip();
    chip.stuck_cell = faults.stuck_cell;
    while (std::getline(file, line)) {
        const std::string setting = trimmed(line);
        const std::string key = "QZSIM_STUCK_CELL=";
        if (setting.rfind(key, 0) == 0)
            chip.stuck_cell =
                static_cast<uint32_t>(std::strtoul(setting.c_str() + key.size(), nullptr, 0));
    }
    // A board whose chip cannot come back as it was stays out of the socket, with the reason.
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!state_path_.empty() && !read_state_file(state_path_, bytes, problem)) {
        log.error("couldn't read state file " + state_path_ + ": " + problem);
        return false;
    }
    if (!bytes.empty() && !chip.deserialize(bytes)) {
        log.error("state file " + state_path_ + " is truncated or garbled (" +
                  std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    board_id_ = id;
    board_attached_ = true;
    return true;
}

void DebugServer::report_silent_target()
{
    log.error("Error connecting DP: cannot read IDR");
}

void DebugServer::poll_target()
{
    if (board_path_.empty() || !initialized || sandbox || now_ms() < next_poll_ms_)
        return;
    if (board_still_there()) {
        next_poll_ms_ = now_ms() + 100;
        return;
    }
    if (attach_board()) {
        log.info("SWD DPIDR 0x0bc11477");
        log.info(std::string("[") + target_name + "] Cortex-M0+ r0p1 processor detected");
        poll_backoff_ = 1;
        next_poll_ms_ = now_ms() + 100;
        return;
    }
    // Upstream's poll: each failure doubles the wait (plus one step) until it passes 5 s.
    log.user(std::string("Polling target ") + target_name + " failed, trying to reexamine");
    report_silent_target();
    log.user(format("Examination failed, GDB will be halted. Polling again in %ums",
                    poll_backoff_ * 100));
    next_poll_ms_ = now_ms() + int64_t(poll_backoff_) * 100;
    if (poll_backoff_ * 100 < 5000)
        poll_backoff_ = poll_backoff_ * 2 + 1;
}

void DebugServer::link_delay(size_t bytes)
{
    if (faults.link_delay <= 0 || bytes == 0 || sandbox)
        return;
    // About twelve SWD clocks per byte moved, at the adapter clock in force.
    const double khz = speed_khz ? speed_khz : 100;
    const double seconds = faults.link_delay * bytes * 12.0 / (khz * 1000.0);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 600.0)));
}

void DebugServer::chip_delay(double cycles)
{
    if (faults.link_delay <= 0 || cycles <= 0 || sandbox)
        return;
    constexpr double core_clock_hz = 8e6;
    const double seconds = faults.link_delay * cycles / core_clock_hz;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 600.0)));
}

void DebugServer::report_halted()
{
    log.user(format("[%s] halted due to debug-request, current mode: Thread \n"
                    "xPSR: 0x01000000 pc: 0x%08" PRIx32 " msp: 0x%08" PRIx32,
                    target_name, chip.reset_pc(), chip.reset_msp()));
}

std::string DebugServer::find_file(const std::string &name) const
{
    if (sandbox || name.find('\0') != std::string::npos)
        return {};
    if (!name.empty() && name[0] == '/')
        return file_exists(name) ? name : std::string();
    if (file_exists(name))
        return name;
    for (const std::string &dir : search_dirs) {
        const std::string path = dir + "/" + name;
        if (file_exists(path))
            return path;
    }
    return {};
}

} // namespace qzsim
