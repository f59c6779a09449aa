#include "debug_server.h"

#include "image.h"
#include "state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace qzsim {

namespace {

const char *const target_name = "qz32f030.cpu";

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// The server's number rule: C's strtoul with base 0 over the whole word.
bool parse_number(const std::string &s, uint64_t max, uint64_t &value)
{
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

bool file_exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double kib_per_second(size_t bytes, double seconds)
{
    return bytes / 1024.0 / std::max(seconds, 1e-6);
}

std::string strip_last_newline(std::string s)
{
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// One run of flash bytes that the driver writes in one go.
struct FlashRun {
    uint32_t address;
    std::vector<uint8_t> data;
};

} // namespace

std::string result_text(const Result &r)
{
    if (r.code != Code::Ok || r.value.empty())
        return {};
    return r.value + "\n";
}

DebugServer::DebugServer(Logger &logger, Faults f, std::string state_path)
    : log(logger), faults(f), state_path_(std::move(state_path))
{
    std::vector<uint8_t> bytes;
    if (read_state_file(state_path_, bytes) && !chip.deserialize(bytes))
        log.warning("ignoring malformed state file " + state_path_);
    chip.stuck_cell = faults.stuck_cell;
    register_commands();
}

void DebugServer::save_state()
{
    if (state_path_.empty())
        return;
    if (!write_state_file(state_path_, chip.serialize()))
        log.warning("couldn't write state file " + state_path_);
}

void DebugServer::count_command()
{
    ++commands_seen_;
    if (faults.probe_lost_after && commands_seen_ > *faults.probe_lost_after)
        probe_lost_ = true;
}

void DebugServer::report_result(const Result &r)
{
    if (r.code == Code::Ok) {
        std::string text = result_text(r);
        if (!text.empty())
            log.user_raw(text);
    } else if (r.code == Code::Error) {
        log.user(r.value);
    }
}

std::string DebugServer::find_file(const std::string &name) const
{
    if (!name.empty() && name[0] == '/')
        return file_exists(name) ? name : std::string();
    if (file_exists(name))
        return name;
    for (auto it = search_dirs.begin(); it != search_dirs.end(); ++it) {
        std::string p = *it + "/" + name;
        if (file_exists(p))
            return p;
    }
    return {};
}

Result DebugServer::usage(const std::string &text)
{
    log.user_raw(text + "\n");
    return Result::error();
}

Result DebugServer::arg_invalid(const std::string &name, const std::string &value)
{
    log.error("Invalid command argument\n" + name + " option value ('" + value + "') is not valid");
    return {Code::Reported, {}};
}

bool DebugServer::probe_ok()
{
    if (!probe_lost_)
        return true;
    log.error("CMSIS-DAP command CMD_CONNECT failed.");
    log.error("CMSIS-DAP command CMD_DISCONNECT failed.");
    log.error("error writing data: No such device");
    return false;
}

void DebugServer::link_delay(size_t bytes)
{
    if (faults.link_delay <= 0 || bytes == 0)
        return;
    // About twelve SWD clocks per byte moved, at the adapter clock in force.
    const double khz = speed_khz_ ? speed_khz_ : 100;
    const double seconds = faults.link_delay * bytes * 12.0 / (khz * 1000.0);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 600.0)));
}

void DebugServer::report_halted()
{
    log.user(format("[%s] halted due to debug-request, current mode: Thread \n"
                    "xPSR: 0x01000000 pc: 0x%08" PRIx32 " msp: 0x%08" PRIx32,
                    target_name, chip.reset_pc(), chip.reset_msp()));
}

void DebugServer::register_commands()
{
    Interp &in = interp;
    auto bind = [this](Result (DebugServer::*m)(const std::vector<std::string> &)) {
        return [this, m](Interp &, const std::vector<std::string> &a) { return (this->*m)(a); };
    };

    in.add_command("echo", [this](Interp &, const std::vector<std::string> &a) {
        if (a.size() == 3 && a[1] == "-n") {
            log.user_raw(a[2]);
            return Result::ok();
        }
        if (a.size() != 2)
            return Result::error("wrong # args: should be \"echo ?-n? string\"");
        log.user(a[1]);
        return Result::ok();
    });
    in.add_command("set", [](Interp &ip, const std::vector<std::string> &a) {
        if (a.size() == 2) {
            std::string v;
            if (!ip.get_var(a[1], v))
                return Result::error("can't read \"" + a[1] + "\": no such variable");
            return Result::ok(v);
        }
        if (a.size() != 3)
            return Result::error("wrong # args: should be \"set varName ?newValue?\"");
        ip.set_var(a[1], a[2]);
        return Result::ok(a[2]);
    });
    in.add_command("find", [this](Interp &, const std::vector<std::string> &a) {
        if (a.size() != 2)
            return Result::error("wrong # args: should be \"find <file>\"");
        std::string p = find_file(a[1]);
        if (p.empty())
            return Result::error("Can't find " + a[1]);
        return Result::ok(p);
    });
    in.add_command("source", [this](Interp &ip, const std::vector<std::string> &a) {
        if (a.size() != 2)
            return Result::error("wrong # args: should be \"source fileName\"");
        std::ifstream f;
        if (!may_open_file || may_open_file(a[1]))
            f.open(a[1], std::ios::binary);
        if (!f)
            return Result::error("couldn't read file \"" + a[1] + "\": no such file or directory");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return ip.eval(text);
    });
    // What -f runs: finds the file in the search folders, then sources it.
    in.add_command("script", [this](Interp &ip, const std::vector<std::string> &a) {
        if (a.size() != 2)
            return Result::error("wrong # args: should be \"script filename\"");
        std::string p = find_file(a[1]);
        if (p.empty())
            return Result::error("embedded:startup.tcl:28: Error: Can't find " + a[1] +
                                 "\nin procedure 'script' \nat file \"embedded:startup.tcl\", "
                                 "line 28");
        return ip.eval("source {" + p + "}");
    });
    in.add_command("version", [](Interp &, const std::vector<std::string> &) {
        return Result::ok("Open On-Chip Debugger 0.12.0");
    });
    in.add_command("sleep", [this](Interp &, const std::vector<std::string> &a) {
        uint64_t ms = 0;
        if (a.size() < 2)
            return usage("sleep milliseconds ['busy']");
        if (!parse_number(a[1], 0xFFFFFFFFu, ms))
            return arg_invalid("ms", a[1]);
        if (!may_open_file)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(ms, 60000)));
        return Result::ok();
    });
    in.add_command("debug_level", [this](Interp &, const std::vector<std::string> &a) {
        if (a.size() == 2) {
            uint64_t v = 0;
            if (!parse_number(a[1], 4, v))
                return arg_invalid("new_level", a[1]);
            log.debug_level = static_cast<int>(v);
        }
        return Result::ok("debug_level: " + std::to_string(log.debug_level) + "\n");
    });
    in.add_command("shutdown", [this](Interp &, const std::vector<std::string> &a) {
        log.user("shutdown command invoked");
        shutdown_requested = true;
        if (a.size() > 1 && a[1] == "error")
            exit_code = 1;
        return Result{Code::Close, {}};
    });
    in.add_command("exit", [](Interp &, const std::vector<std::string> &) {
        return Result{Code::Close, {}};
    });
    in.add_command("adapter", [this](Interp &, const std::vector<std::string> &a) {
        if (a.size() >= 2 && a[1] == "driver") {
            if (a.size() != 3)
                return usage("adapter driver driver_name");
            if (initialized)
                return Result::ok();
            if (a[2] != "cmsis-dap" && a[2] != "jlink") {
                log.error("The specified debug interface was not found (" + a[2] + ")");
                log.user("The following debug adapters are available:\n1: cmsis-dap\n2: jlink");
                return Result::error();
            }
            adapter_driver_ = a[2];
            return Result::ok();
        }
        if (a.size() >= 2 && a[1] == "speed") {
            if (a.size() > 3)
                return usage("adapter speed [khz]");
            if (a.size() == 3) {
                uint64_t khz = 0;
                if (!parse_number(a[2], 0xFFFFFFFFu, khz))
                    return arg_invalid("khz", a[2]);
                speed_khz_ = static_cast<unsigned>(khz);
                if (initialized)
                    log.info("clock speed " + std::to_string(speed_khz_) + " kHz");
            }
            return Result::ok("adapter speed: " + std::to_string(speed_khz_ ? speed_khz_ : 100) +
                              " kHz\n");
        }
        return usage("adapter driver driver_name\nadapter speed [khz]");
    });
    in.add_command("transport", [this](Interp &, const std::vector<std::string> &a) {
        if (a.size() == 3 && a[1] == "select") {
            if (a[2] != "swd") {
                log.error("Transport '" + a[2] + "' not supported by this adapter");
                return Result::error();
            }
            return Result::ok();
        }
        return usage("transport select [transport_name]");
    });
    // Ports are configuration: the telnet port is taken before init; the gdb and tcl ports,
    // which are not opened here anyway, take any value.
    in.add_command("telnet_port", [this](Interp &, const std::vector<std::string> &a) {
        uint64_t port = 0;
        if (a.size() < 2)
            return Result::ok(std::to_string(telnet_port));
        if (a.size() != 2 || !parse_number(a[1], 65535, port))
            return usage("telnet_port [port_num]");
        if (!initialized)
            telnet_port = static_cast<unsigned>(port);
        return Result::ok();
    });
    for (const char *name : {"gdb_port", "tcl_port"})
        in.add_command(name,
                       [](Interp &, const std::vector<std::string> &) { return Result::ok(); });
    in.add_command("init",
                   [this](Interp &, const std::vector<std::string> &) { return cmd_init(); });
    in.add_command("targets",
                   [this](Interp &, const std::vector<std::string> &) { return cmd_targets(); });
    in.add_command("halt",
                   [this](Interp &, const std::vector<std::string> &) { return cmd_halt(); });
    in.add_command("resume",
                   [this](Interp &, const std::vector<std::string> &) { return cmd_resume(); });
    in.add_command("reset", bind(&DebugServer::cmd_reset));
    in.add_command("mdb",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_md(a, 1); });
    in.add_command("mdh",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_md(a, 2); });
    in.add_command("mdw",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_md(a, 4); });
    in.add_command("mwb",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_mw(a, 1); });
    in.add_command("mwh",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_mw(a, 2); });
    in.add_command("mww",
                   [this](Interp &, const std::vector<std::string> &a) { return cmd_mw(a, 4); });
    in.add_command("flash", bind(&DebugServer::cmd_flash));
    in.add_command("verify_image", bind(&DebugServer::cmd_verify_image));
    in.add_command("program", bind(&DebugServer::cmd_program));
    in.add_command("qz32f030", bind(&DebugServer::cmd_chip));
}

Result DebugServer::cmd_init()
{
    if (initialized)
        return Result::ok();
    if (adapter_driver_.empty()) {
        log.error("Debug Adapter has to be specified, see \"adapter driver\" command");
        return Result::error();
    }
    log.info("Listening on port 6666 for tcl connections");
    std::string error;
    if (start_listening && !start_listening(error)) {
        log.error("couldn't bind telnet to socket on port " + std::to_string(telnet_port) + ": " +
                  error);
        return Result::error();
    }
    log.info("Listening on port " + std::to_string(telnet_port) + " for telnet connections");

    if (adapter_driver_ == "cmsis-dap") {
        if (faults.no_probe) {
            log.error("unable to find a matching CMSIS-DAP device");
            return Result::error();
        }
        log.info("CMSIS-DAP: SWD supported");
        log.info("CMSIS-DAP: FW Version = 2.1.0");
        log.info("CMSIS-DAP: Interface Initialised (SWD)");
        log.info("SWCLK/TCK = 1 SWDIO/TMS = 1 TDI = 0 TDO = 0 nTRST = 0 nRESET = 1");
        log.info("CMSIS-DAP: Interface ready");
    } else {
        if (faults.no_probe) {
            log.error("No J-Link device found.");
            return Result::error();
        }
        log.info("J-Link V11 compiled Jan  7 2020 16:52:13");
        log.info("Hardware version: 11.00");
        log.info("VTarget = 3.300 V");
    }
    if (speed_khz_ == 0) {
        log.warning("An adapter speed is not selected in the init scripts. OpenOCD will try to "
                    "run the adapter at the low speed (100 kHz)");
        log.warning("To remove this warnings and achieve reasonable communication speed with the "
                    "target, set \"adapter speed\" or \"jtag_rclk\" in the init scripts.");
        speed_khz_ = 100;
    }
    log.info("clock speed " + std::to_string(speed_khz_) + " kHz");
    if (faults.silent_target) {
        log.error("Error connecting DP: cannot read IDR");
        log.user("");
        return Result::error();
    }
    log.info("SWD DPIDR 0x0bc11477");
    log.info(std::string("[") + target_name + "] Cortex-M0+ r0p1 processor detected");
    log.info(std::string("[") + target_name + "] target has 4 breakpoints, 2 watchpoints");
    log.info(std::string("starting gdb server for ") + target_name + " on 3333");
    log.info("Listening on port 3333 for gdb connections");
    initialized = true;
    return Result::ok();
}

Result DebugServer::cmd_targets()
{
    std::string out = "    TargetName         Type       Endian TapName            State       \n"
                      "--  ------------------ ---------- ------ ------------------ ------------\n";
    const char *state = !initialized                           ? "unknown"
                        : chip.core == Chip::CoreState::Halted ? "halted"
                                                               : "running";
    out += format("%2d%c %-18s %-10s %-6s %-18s %s\n", 0, '*', target_name, "cortex_m", "little",
                  target_name, state);
    return Result::ok(out);
}

Result DebugServer::cmd_halt()
{
    if (!probe_ok())
        return Result::error();
    if (chip.core != Chip::CoreState::Halted) {
        chip.core = Chip::CoreState::Halted;
        report_halted();
    }
    return Result::ok();
}

Result DebugServer::cmd_resume()
{
    if (!probe_ok())
        return Result::error();
    if (chip.core != Chip::CoreState::Halted) {
        log.warning(std::string("[") + target_name + "] target not halted");
        return Result::error();
    }
    chip.core = Chip::CoreState::Running;
    return Result::ok();
}

Result DebugServer::cmd_reset(const std::vector<std::string> &a)
{
    std::string mode = a.size() > 1 ? a[1] : "run";
    if (a.size() > 2 || (mode != "run" && mode != "halt" && mode != "init"))
        return usage("reset [run|halt|init]");
    if (!probe_ok())
        return Result::error();
    if (mode == "run") {
        chip.core = Chip::CoreState::Running;
    } else {
        chip.core = Chip::CoreState::Halted;
        report_halted();
    }
    return Result::ok();
}

Result DebugServer::cmd_md(const std::vector<std::string> &argv, unsigned size)
{
    std::vector<std::string> a(argv.begin() + 1, argv.end());
    if (!a.empty() && a[0] == "phys")
        a.erase(a.begin());
    if (a.empty() || a.size() > 2)
        return usage(argv[0] + " ['phys'] address [count]\n  " + target_name + " " + argv[0] +
                     " address [count]");
    uint64_t address = 0, count = 1;
    if (!parse_number(a[0], 0xFFFFFFFFu, address))
        return arg_invalid("address", a[0]);
    if (a.size() == 2 && !parse_number(a[1], 0xFFFFFFFFu, count))
        return arg_invalid("count", a[1]);
    if (!probe_ok())
        return Result::error();
    std::vector<uint8_t> bytes;
    uint32_t fail_at = 0;
    if (!chip.read(static_cast<uint32_t>(address), count * size, bytes, fail_at)) {
        log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
        return Result::error();
    }
    link_delay(bytes.size());
    const unsigned per_line = 32 / size;
    std::string out;
    out.reserve(bytes.size() * 3 + bytes.size() / 32 * 13 + 16);
    char buf[16];
    for (uint64_t i = 0; i < count; ++i) {
        if (i % per_line == 0) {
            snprintf(buf, sizeof buf, "0x%8.8" PRIx32 ": ",
                     static_cast<uint32_t>(address + i * size));
            out += buf;
        }
        uint32_t v = 0;
        for (unsigned b = 0; b < size; ++b)
            v |= static_cast<uint32_t>(bytes[i * size + b]) << (8 * b);
        snprintf(buf, sizeof buf, "%0*" PRIx32 " ", static_cast<int>(size * 2), v);
        out += buf;
        if (i % per_line == per_line - 1 || i == count - 1)
            out += '\n';
    }
    return Result::ok(out);
}

Result DebugServer::cmd_mw(const std::vector<std::string> &argv, unsigned size)
{
    std::vector<std::string> a(argv.begin() + 1, argv.end());
    if (!a.empty() && a[0] == "phys")
        a.erase(a.begin());
    if (a.size() < 2 || a.size() > 3)
        return usage(argv[0] + " ['phys'] address value [count]\n  " + target_name + " " + argv[0] +
                     " address data [count]");
    uint64_t address = 0, value = 0, count = 1;
    if (!parse_number(a[0], 0xFFFFFFFFu, address))
        return arg_invalid("address", a[0]);
    if (!parse_number(a[1], 0xFFFFFFFFFFFFFFFFull, value))
        return arg_invalid("value", a[1]);
    if (a.size() == 3 && !parse_number(a[2], 0xFFFFFFFFu, count))
        return arg_invalid("count", a[2]);
    if (!probe_ok())
        return Result::error();
    uint32_t fail_at = 0;
    // Check the range first so a huge count fails without building a huge buffer.
    std::vector<uint8_t> probe;
    const uint64_t total = count * size;
    if (total > Chip::sram_size || !Chip::in_sram(static_cast<uint32_t>(address)) ||
        !Chip::in_sram(static_cast<uint32_t>(address + total - 1))) {
        uint8_t dummy = 0;
        uint32_t first_bad = static_cast<uint32_t>(address);
        for (uint64_t i = 0; i < total; ++i) {
            if (!Chip::in_sram(static_cast<uint32_t>(address + i))) {
                first_bad = static_cast<uint32_t>(address + i);
                break;
            }
        }
        (void)dummy;
        log.error(format("Failed to write memory at 0x%8.8" PRIx32, first_bad));
        return Result::error();
    }
    std::vector<uint8_t> data(total);
    for (uint64_t i = 0; i < count; ++i)
        for (unsigned b = 0; b < size; ++b)
            data[i * size + b] = static_cast<uint8_t>(value >> (8 * b));
    if (!chip.write(static_cast<uint32_t>(address), data.data(), data.size(), fail_at)) {
        log.error(format("Failed to write memory at 0x%8.8" PRIx32, fail_at));
        return Result::error();
    }
    link_delay(data.size());
    return Result::ok();
}

Result DebugServer::cmd_flash(const std::vector<std::string> &a)
{
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "banks") {
        return Result::ok(format("#0 : qz32f030.flash (qz32f030) at 0x%8.8" PRIx32
                                 ", size 0x%8.8" PRIx32 ", buswidth 0, chipwidth 0\n",
                                 Chip::flash_base, Chip::flash_size));
    }
    if (sub == "info") {
        if (a.size() < 3)
            return usage("  flash info bank_id ['sectors']");
        if (a[2] != "0") {
            log.error("flash bank " + a[2] + " does not exist");
            return Result::error();
        }
        if (!probe_ok())
            return Result::error();
        std::string out = format("#0 : qz32f030 at 0x%8.8" PRIx32 ", size 0x%8.8" PRIx32
                                 ", buswidth 0, chipwidth 0\n",
                                 Chip::flash_base, Chip::flash_size);
        for (uint32_t s = 0; s < Chip::sector_count; ++s)
            out += format("\t#%3" PRIu32 ": 0x%8.8" PRIx32 " (0x%" PRIx32 " %" PRIu32 "kB) %s\n", s,
                          s * Chip::sector_size, Chip::sector_size, Chip::sector_size >> 10,
                          chip.sector_write_protected(s) ? "protected" : "not protected");
        out += format("qz32f030: %" PRIu32 " KiB flash, RDP level %d\n", Chip::flash_size >> 10,
                      chip.rdp_level1() ? 1 : 0);
        return Result::ok(out);
    }
    if (sub == "erase_sector")
        return cmd_flash_erase(a);
    if (sub == "write_image")
        return cmd_write_image(a);
    if (sub == "verify_image")
        return cmd_flash_verify(a);
    return usage("flash\n  flash banks\n  flash erase_sector bank_id first_sector_num "
                 "(last_sector_num|'last')\n  flash info bank_id ['sectors']\n  flash "
                 "verify_image filename [offset [file_type]]\n  flash write_image [erase] "
                 "[unlock] filename [offset [file_type]]");
}

bool DebugServer::check_writable(uint32_t first, uint32_t last)
{
    if (chip.rdp_level1()) {
        log.error("qz32f030: flash is read protected (RDP level 1)");
        return false;
    }
    for (uint32_t s = first; s <= last; ++s) {
        if (chip.sector_write_protected(s)) {
            log.error(format("qz32f030: sector %" PRIu32 " is write protected", s));
            return false;
        }
    }
    return true;
}

bool DebugServer::flash_erase(uint32_t first, uint32_t last)
{
    if (!check_writable(first, last)) {
        log.error(format("failed erasing sectors %" PRIu32 " to %" PRIu32, first, last));
        return false;
    }
    log.info(format("qz32f030_erase first=%" PRIu32 ",last=%" PRIu32, first, last));
    for (uint32_t s = first; s <= last; ++s) {
        chip.erase_sector(s);
        log.info(format("qz32f030_erase sector=%" PRIu32 " end", s));
    }
    log.info("qz32f030_erase end");
    save_state();
    return true;
}

bool DebugServer::flash_write(uint32_t offset, const uint8_t *data, size_t count)
{
    if (count == 0)
        return true;
    const uint32_t first_page = offset / Chip::page_size;
    const uint32_t last_page = static_cast<uint32_t>((offset + count - 1) / Chip::page_size);
    if (!check_writable(offset / Chip::sector_size,
                        static_cast<uint32_t>((offset + count - 1) / Chip::sector_size))) {
        log.error(format("error writing to flash at address 0x%8.8" PRIx32
                         " at offset 0x%8.8" PRIx32,
                         Chip::flash_base, offset));
        return false;
    }
    log.info(format(
        "qz32f030_write buffer=0x%08" PRIX32 ",offset=%" PRIu32 ",count=%zu,total_page=%" PRIu32,
        Chip::flash_base + offset, offset, (count + 3) / 4, last_page - first_page + 1));
    size_t done = 0;
    for (uint32_t page = first_page; page <= last_page; ++page) {
        const uint32_t page_end = (page + 1) * Chip::page_size;
        const size_t n = std::min<size_t>(count - done, page_end - (offset + done));
        chip.program(static_cast<uint32_t>(offset + done), data + done, n);
        link_delay(n);
        done += n;
        log.info(format("qz32f030_write page_index=%" PRIu32 " end", page - first_page));
    }
    log.info("qz32f030_write end");
    save_state();
    return true;
}

Result DebugServer::cmd_flash_erase(const std::vector<std::string> &a)
{
    if (a.size() != 5)
        return usage("  flash erase_sector bank_id first_sector_num (last_sector_num|'last')");
    uint64_t bank = 0, first = 0, last = 0;
    if (!parse_number(a[2], 0xFFFFFFFFu, bank))
        return arg_invalid("bank_id", a[2]);
    if (bank != 0) {
        log.error("flash bank " + a[2] + " does not exist");
        return Result::error();
    }
    if (!parse_number(a[3], 0xFFFFFFFFu, first))
        return arg_invalid("first", a[3]);
    if (a[4] == "last")
        last = Chip::sector_count - 1;
    else if (!parse_number(a[4], 0xFFFFFFFFu, last))
        return arg_invalid("last", a[4]);
    if (first > last)
        return Result::error("ERROR: first sector must be <= last");
    if (last > Chip::sector_count - 1)
        return Result::error(
            format("ERROR: last sector must be <= %" PRIu32, Chip::sector_count - 1));
    if (!probe_ok())
        return Result::error();
    const auto start = std::chrono::steady_clock::now();
    if (!flash_erase(static_cast<uint32_t>(first), static_cast<uint32_t>(last)))
        return Result::error();
    return Result::ok(format("erased sectors %" PRIu64 " through %" PRIu64
                             " on flash bank 0 in %fs\n",
                             first, last, seconds_since(start)));
}

namespace {

// Splits an image into runs of contiguous flash bytes; the parts outside flash are named
// so that the caller can warn about them, as the server does before skipping them.
void flash_runs(const Image &image, std::vector<FlashRun> &runs, std::vector<uint32_t> &outside)
{
    std::vector<const ImageSection *> sections;
    for (const auto &s : image.sections)
        if (!s.data.empty())
            sections.push_back(&s);
    std::stable_sort(sections.begin(), sections.end(),
                     [](auto *x, auto *y) { return x->address < y->address; });
    for (const ImageSection *s : sections) {
        uint64_t addr = s->address;
        size_t pos = 0;
        while (pos < s->data.size()) {
            const uint32_t a32 = static_cast<uint32_t>(addr);
            if (!Chip::in_flash(a32) || addr > 0xFFFFFFFFull) {
                outside.push_back(a32);
                break;
            }
            const uint64_t flash_end = static_cast<uint64_t>(Chip::flash_base) + Chip::flash_size;
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(s->data.size() - pos, flash_end - addr));
            if (!runs.empty() && runs.back().address + runs.back().data.size() == a32)
                runs.back().data.insert(runs.back().data.end(), s->data.begin() + pos,
                                        s->data.begin() + pos + n);
            else
                runs.push_back(
                    {a32, std::vector<uint8_t>(s->data.begin() + pos, s->data.begin() + pos + n)});
            pos += n;
            addr += n;
        }
    }
}

bool parse_image_args(const std::vector<std::string> &a, size_t first, uint32_t &offset,
                      std::string &type)
{
    offset = 0;
    type.clear();
    if (a.size() > first + 1) {
        uint64_t v = 0;
        if (!parse_number(a[first + 1], 0xFFFFFFFFu, v))
            return false;
        offset = static_cast<uint32_t>(v);
    }
    if (a.size() > first + 2)
        type = a[first + 2];
    return true;
}

} // namespace

bool DebugServer::load(const std::string &file, uint32_t offset, const std::string &type,
                       Image &image)
{
    if (may_open_file && !may_open_file(file)) {
        log.error("couldn't open " + file);
        return false;
    }
    ImageDiagnostics diag;
    const bool loaded = load_image(file, offset, type, image, diag);
    for (const auto &w : diag.warnings)
        log.warning(w);
    for (const auto &e : diag.errors)
        if (!e.empty())
            log.error(e);
    return loaded;
}

Result DebugServer::cmd_write_image(const std::vector<std::string> &a)
{
    size_t i = 2;
    bool erase = false;
    for (; i < a.size() && (a[i] == "erase" || a[i] == "unlock"); ++i)
        erase = erase || a[i] == "erase";
    std::string out;
    if (erase)
        out += "auto erase enabled\n";
    if (i >= a.size() || a.size() > i + 3)
        return usage("  flash write_image [erase] [unlock] filename [offset [file_type]]");
    uint32_t offset = 0;
    std::string type;
    if (!parse_image_args(a, i, offset, type))
        return arg_invalid("offset", a[i + 1]);
    const std::string &file = a[i];
    const auto start = std::chrono::steady_clock::now();
    Image image;
    const bool loaded = load(file, offset, type, image);
    if (!loaded)
        return Result::error(strip_last_newline(out));
    if (!probe_ok())
        return Result::error(strip_last_newline(out));

    std::vector<FlashRun> runs;
    std::vector<uint32_t> outside;
    flash_runs(image, runs, outside);
    // Nothing is touched unless every sector the image needs may be written.
    for (const auto &r : runs) {
        const uint32_t off = r.address - Chip::flash_base;
        const uint32_t fs = off / Chip::sector_size;
        const uint32_t ls = static_cast<uint32_t>((off + r.data.size() - 1) / Chip::sector_size);
        if (!check_writable(fs, ls)) {
            log.error(erase ? format("failed erasing sectors %" PRIu32 " to %" PRIu32, fs, ls)
                            : format("error writing to flash at address 0x%8.8" PRIx32
                                     " at offset 0x%8.8" PRIx32,
                                     Chip::flash_base, off));
            return Result::error(strip_last_newline(out));
        }
    }
    for (uint32_t addr : outside)
        log.warning(format("no flash bank found for address 0x%8.8" PRIx32, addr));
    size_t written = 0;
    for (const auto &r : runs) {
        const uint32_t off = r.address - Chip::flash_base;
        const uint32_t end = static_cast<uint32_t>(off + r.data.size());
        if (erase) {
            const uint32_t fs = off / Chip::sector_size;
            const uint32_t ls = (end - 1) / Chip::sector_size;
            if (off != fs * Chip::sector_size)
                log.warning(format("Adding extra erase range, 0x%8.8" PRIx32 " .. 0x%8.8" PRIx32,
                                   Chip::flash_base + fs * Chip::sector_size, r.address - 1));
            if (end != (ls + 1) * Chip::sector_size)
                log.warning(format("Adding extra erase range, 0x%8.8" PRIx32 " .. 0x%8.8" PRIx32,
                                   Chip::flash_base + end,
                                   Chip::flash_base + (ls + 1) * Chip::sector_size - 1));
            if (!flash_erase(fs, ls))
                return Result::error(strip_last_newline(out));
        }
        if (!flash_write(off, r.data.data(), r.data.size()))
            return Result::error(strip_last_newline(out));
        written += r.data.size();
    }
    const double secs = seconds_since(start);
    out += format("wrote %zu bytes from file %s in %fs (%0.3f KiB/s)\n", written, file.c_str(),
                  secs, kib_per_second(written, secs));
    return Result::ok(out);
}

Result DebugServer::cmd_flash_verify(const std::vector<std::string> &a)
{
    if (a.size() < 3 || a.size() > 5)
        return usage("  flash verify_image filename [offset [file_type]]");
    uint32_t offset = 0;
    std::string type;
    if (!parse_image_args(a, 2, offset, type))
        return arg_invalid("offset", a[3]);
    const auto start = std::chrono::steady_clock::now();
    Image image;
    const bool loaded = load(a[2], offset, type, image);
    if (!loaded || !probe_ok())
        return Result::error();
    std::vector<FlashRun> runs;
    std::vector<uint32_t> outside;
    flash_runs(image, runs, outside);
    for (uint32_t addr : outside)
        log.warning(format("no flash bank found for address 0x%8.8" PRIx32, addr));
    size_t verified = 0;
    for (const auto &r : runs) {
        std::vector<uint8_t> got;
        uint32_t fail_at = 0;
        if (!chip.read(r.address, r.data.size(), got, fail_at)) {
            log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
            return Result::error();
        }
        link_delay(got.size());
        if (got != r.data) {
            log.error(format("verify failed in bank at 0x%8.8" PRIx32 " starting at 0x%8.8" PRIx32,
                             Chip::flash_base, r.address - Chip::flash_base));
            return Result::error();
        }
        verified += r.data.size();
    }
    const double secs = seconds_since(start);
    return Result::ok(format("verified %zu bytes from file %s in %fs (%0.3f KiB/s)\n", verified,
                             a[2].c_str(), secs, kib_per_second(verified, secs)));
}

Result DebugServer::cmd_verify_image(const std::vector<std::string> &a)
{
    if (a.size() < 2 || a.size() > 4)
        return usage("verify_image filename [offset [type]]");
    uint32_t offset = 0;
    std::string type;
    if (!parse_image_args(a, 1, offset, type))
        return arg_invalid("offset", a[2]);
    const auto start = std::chrono::steady_clock::now();
    Image image;
    const bool loaded = load(a[1], offset, type, image);
    if (!loaded || !probe_ok())
        return Result::error();
    std::string out;
    unsigned diffs = 0;
    bool mismatch_reported = false;
    for (const auto &s : image.sections) {
        if (s.data.empty())
            continue;
        std::vector<uint8_t> got;
        uint32_t fail_at = 0;
        if (!chip.read(s.address, s.data.size(), got, fail_at)) {
            log.error(format("Failed to read memory at 0x%8.8" PRIx32, fail_at));
            return Result::error(strip_last_newline(out));
        }
        link_delay(got.size());
        if (got == s.data)
            continue;
        if (!mismatch_reported) {
            log.error("checksum mismatch - attempting binary compare");
            mismatch_reported = true;
        }
        for (size_t t = 0; t < got.size(); ++t) {
            if (got[t] == s.data[t])
                continue;
            out += format("diff %u address 0x%08" PRIx32 ". Was 0x%02x instead of 0x%02x\n", diffs,
                          static_cast<uint32_t>(s.address + t), got[t], s.data[t]);
            if (diffs++ >= 127) {
                out += "More than 128 errors, the rest are not printed.\n";
                return Result::error(strip_last_newline(out));
            }
        }
    }
    if (diffs > 0)
        return Result::error(strip_last_newline(out));
    const double secs = seconds_since(start);
    return Result::ok(format("verified %zu bytes in %fs (%0.3f KiB/s)\n", image.size(), secs,
                             kib_per_second(image.size(), secs)));
}

// The server's program helper, step for step: it wraps the file name in braces and
// evaluates the flash commands once more, so the name is parsed a second time.
Result DebugServer::cmd_program(const std::vector<std::string> &a)
{
    if (a.size() < 2)
        return Result::error("wrong # args: should be \"program filename ?arg ...?\"");
    bool verify = false, reset = false, exit_after = false, preverify = false;
    std::string address;
    bool has_address = false;
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "preverify")
            preverify = true;
        else if (a[i] == "verify")
            verify = true;
        else if (a[i] == "reset")
            reset = true;
        else if (a[i] == "exit")
            exit_after = true;
        else {
            address = a[i];
            has_address = true;
        }
    }
    const std::string filename = "{" + a[1] + "}";
    const std::string flash_args = has_address ? filename + " " + address : filename;

    auto program_error = [&](const std::string &description, bool exit_now, int line) {
        if (exit_now) {
            log.user(description);
            log.user("shutdown command invoked");
            shutdown_requested = true;
            exit_code = 1;
        }
        return Result::error("embedded:startup.tcl:1516: Error: " + description +
                             "\nin procedure 'program' \nin procedure 'program_error' called at "
                             "file \"embedded:startup.tcl\", line " +
                             std::to_string(line) +
                             "\nat file \"embedded:startup.tcl\", line 1516");
    };

    if (interp.eval("init").code != Code::Ok)
        return program_error("** OpenOCD init failed **", true, 1548);
    if (interp.eval("reset init").code != Code::Ok)
        return program_error("** Unable to reset target **", exit_after, 1553);
    bool needs_flash = true;
    if (preverify) {
        log.user("**pre-verifying**");
        if (interp.eval("verify_image " + flash_args).code == Code::Ok) {
            log.user("**Verified OK - No flashing**");
            needs_flash = false;
        }
    }
    if (needs_flash) {
        log.user("** Programming Started **");
        if (interp.eval("flash write_image erase " + flash_args).code != Code::Ok)
            return program_error("** Programming Failed **", exit_after, 1581);
        log.user("** Programming Finished **");
        if (verify) {
            log.user("** Verify Started **");
            if (interp.eval("verify_image " + flash_args).code != Code::Ok)
                return program_error("** Verify Failed **", exit_after, 1577);
            log.user("** Verified OK **");
        }
    }
    if (reset) {
        log.user("** Resetting Target **");
        Result r = interp.eval("reset run");
        if (r.code != Code::Ok)
            return r;
    }
    if (exit_after) {
        log.user("shutdown command invoked");
        shutdown_requested = true;
        return Result{Code::Close, {}};
    }
    return Result::ok();
}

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
        while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
            if (++digits > 8)
                return false;
            const char c = text[pos++];
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : (std::tolower(c) - 'a' + 10));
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

} // namespace

Result DebugServer::cmd_chip(const std::vector<std::string> &a)
{
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "options_read") {
        if (a.size() != 3)
            return usage("  qz32f030 options_read bank_id");
        if (a[2] != "0") {
            log.error("flash bank " + a[2] + " does not exist");
            return Result::error();
        }
        if (!probe_ok())
            return Result::error();
        log.info(format("options_read FLASH_OPTR=0x%08" PRIX32 ",FLASH_SDKR=0x%08" PRIX32
                        ",FLASH_WRPR=0x%08" PRIX32,
                        chip.options.optr, chip.options.sdkr, chip.options.wrpr));
        return Result::ok();
    }
    if (sub == "options_write") {
        if (a.size() < 3)
            return usage("  qz32f030 options_write bank_id "
                         "FLASH_OPTR=<hex>,FLASH_SDKR=<hex>,FLASH_WRPR=<hex>");
        if (a[2] != "0") {
            log.error("flash bank " + a[2] + " does not exist");
            return Result::error();
        }
        if (!probe_ok())
            return Result::error();
        OptionWords w;
        // Level 2 (0xCC) would lock the chip for good; this chip refuses to go there.
        if (faults.refuse_options_write || a.size() != 4 || !parse_option_words(a[3], w) ||
            (w.optr & 0xFF) == 0xCC) {
            log.info("options_write error");
            return Result::error();
        }
        const bool leaving_level1 = chip.rdp_level1() && (w.optr & 0xFF) == 0xAA;
        if (leaving_level1)
            chip.mass_erase();
        chip.options = w;
        // An option reload resets the core, which the debugger catches halted.
        chip.core = Chip::CoreState::Halted;
        save_state();
        log.info("options_write ok");
        return Result::ok();
    }
    return usage("qz32f030\n  qz32f030 options_read bank_id\n  qz32f030 options_write bank_id "
                 "FLASH_OPTR=<hex>,FLASH_SDKR=<hex>,FLASH_WRPR=<hex>");
}

} // namespace qzsim
