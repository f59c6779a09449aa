// The debug server's commands bound to the simulated chip: configuration (adapter, scripts),
// start-up (init), run control, memory, flash, option bytes and the program helper.
#pragma once

#include "chip.h"
#include "faults.h"
#include "image.h"
#include "interp.h"
#include "log.h"

#include <functional>
#include <string>
#include <vector>

namespace qzsim {

// The text a finished command leaves for the one who asked: its result and one more line end
// when there is a result; errors go to the log instead (see report_result).
std::string result_text(const Result &r);

class DebugServer {
public:
    DebugServer(Logger &log, Faults faults, std::string state_path);

    Interp interp;
    Logger &log;
    Chip chip;
    Faults faults;

    std::vector<std::string> search_dirs;
    // Which files commands may open; null allows all (the fuzzer allows none).
    std::function<bool(const std::string &path)> may_open_file;
    // Opens the telnet port at init; returns false with the reason.
    std::function<bool(std::string &error)> start_listening;

    unsigned telnet_port = 4444; // set by `telnet_port N` before init
    bool initialized = false;
    bool shutdown_requested = false;
    int exit_code = 0;

    // Counts a client command line (for the lost-probe fault).
    void count_command();

    // Prints a command's outcome the way the server does for a script or -c command.
    void report_result(const Result &r);

    std::string find_file(const std::string &name) const;
    const std::string &state_path() const { return state_path_; }
    void save_state();

private:
    void register_commands();
    bool load(const std::string &file, uint32_t offset, const std::string &type, Image &image);
    Result cmd_init();
    Result usage(const std::string &text);
    Result arg_invalid(const std::string &name, const std::string &value);
    bool probe_ok();
    void link_delay(size_t bytes);
    void report_halted();

    Result cmd_targets();
    Result cmd_halt();
    Result cmd_resume();
    Result cmd_reset(const std::vector<std::string> &argv);
    Result cmd_md(const std::vector<std::string> &argv, unsigned size);
    Result cmd_mw(const std::vector<std::string> &argv, unsigned size);
    Result cmd_flash(const std::vector<std::string> &argv);
    Result cmd_flash_erase(const std::vector<std::string> &argv);
    Result cmd_write_image(const std::vector<std::string> &argv);
    Result cmd_flash_verify(const std::vector<std::string> &argv);
    Result cmd_verify_image(const std::vector<std::string> &argv);
    Result cmd_program(const std::vector<std::string> &argv);
    Result cmd_chip(const std::vector<std::string> &argv);

    // Flash driver: progress lines, protection checks and the state file.
    bool flash_erase(uint32_t first, uint32_t last);
    bool flash_write(uint32_t offset, const uint8_t *data, size_t count);
    bool check_writable(uint32_t first_sector, uint32_t last_sector);

    std::string adapter_driver_;
    unsigned speed_khz_ = 0;
    std::string state_path_;
    unsigned commands_seen_ = 0;
    bool probe_lost_ = false;
};

} // namespace qzsim
