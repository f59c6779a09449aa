// The server and adapter group: configuration (adapter, transport, ports), start-up (init),
// the session (exit, shutdown) and the server's own helpers (echo, find, help, sleep, ...).
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qzsim {

namespace {

Status echo(CommandCall &call)
{
    const auto &a = call.args;
    // "-n" is an option only when a text follows it; "echo -n" alone falls through and prints "-n"
    // as its text.
    if (a.size() == 2 && a[0] == "-n") {
        call.server.log.user_raw(a[1]);
        return Ok;
    }
    if (a.size() != 1)
        return Fail;
    call.server.log.user(a[0]);
    return Ok;
}

// A Tcl error, as the real server's find (a procedure) raises it.
Status find(CommandCall &call)
{
    if (call.args.size() != 1)
        return SyntaxError;
    // find_file answers with an empty string when there is no such file, and that is what the next
    // test looks for.
    call.result = call.server.find_file(call.args[0]);
    if (!call.result.empty())
        return Ok;
    call.result = "Can't find " + call.args[0];
    return ScriptError;
}

Status version(CommandCall &call)
{
    call.result = "Open On-Chip Debugger 0.12.0";
    return Ok;
}

Status sleep(CommandCall &call)
{
    if (call.args.empty() || call.args.size() > 2)
        return SyntaxError;
    uint64_t ms = 0;
    if (!parse_number(call.args[0], 0xFFFFFFFFu, ms)) {
        call.server.log.error("Invalid command argument");
        return ArgumentInvalid;
    }
    // In the sandbox the command returns at once. Otherwise the wait is capped at 60000 ms, so
    // "sleep 120000" holds the thread for one minute.
    if (!call.server.sandbox)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(ms, 60000)));
    return Ok;
}

Status debug_level(CommandCall &call)
{
    Logger &log = call.server.log;
    if (call.args.size() > 1)
        return SyntaxError;
    if (call.args.size() == 1) {
        uint64_t level = 0;
        // Levels run from 0 to 4; a larger number is refused like a word that is no number, and
        // the level in force stays.
        if (!parse_number(call.args[0], 4, level))
            return invalid_argument(call, "new_level", call.args[0]);
        log.debug_level = static_cast<int>(level);
    }
    // Reached with or without an argument, so setting a level also shows it.
    call.result = "debug_level: " + std::to_string(log.debug_level) + "\n";
    return Ok;
}

// Runs the pre-shutdown hooks as a line of their own, as the real server does: the line that
// asked for the shutdown then ends with the prompt unless shutdown was its own command.
Status shutdown(CommandCall &call)
{
    DebugServer &server = call.server;
    server.log.user("shutdown command invoked");
    // Set before the hooks run, so the request already stands while they are executed.
    server.shutdown_requested = true;
    server.shell.run_line("_run_pre_shutdown_commands");
    // "shutdown error" still shuts the server down, but with exit code 1 and a failed command. The
    // program helper uses this form when a step fails and it was told to exit.
    if (call.args.size() == 1 && call.args[0] == "error") {
        server.exit_code = 1;
        return Fail;
    }
    return CloseConnection;
}

Status exit_session(CommandCall &)
{
    // Closes this connection only: unlike shutdown, it leaves shutdown_requested alone.
    return CloseConnection;
}

Status adapter_driver(CommandCall &call)
{
    if (call.args.size() != 1)
        return SyntaxError;
    const std::string &driver = call.args[0];
    // The name is checked before it is stored, so a wrong one leaves the earlier setting in place.
    if (driver != "cmsis-dap" && driver != "jlink") {
        call.server.log.error("The specified debug interface was not found (" + driver + ")");
        call.server.log.user("The following debug adapters are available:\n1: cmsis-dap\n2: jlink");
        return Fail;
    }
    call.server.adapter_driver = driver;
    return Ok;
}

Status adapter_speed(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.size() > 1)
        return SyntaxError;
    // Allowed before and after init. A new speed is stored in both phases, but the clock line is
    // logged only once the server is up.
    if (call.args.size() == 1) {
        uint64_t khz = 0;
        if (!parse_number(call.args[0], 0xFFFFFFFFu, khz))
            return invalid_argument(call, "khz", call.args[0]);
        server.speed_khz = static_cast<unsigned>(khz);
        if (server.initialized)
            server.log.info("clock speed " + std::to_string(server.speed_khz) + " kHz");
    }
    // A speed of 0 is shown as 100 kHz, while the stored value stays 0.
    call.result =
        "adapter speed: " + std::to_string(server.speed_khz ? server.speed_khz : 100) + " kHz\n";
    return Ok;
}

Status adapter_serial(CommandCall &call)
{
    if (call.args.size() != 1)
        return SyntaxError;
    call.server.adapter_serial = call.args[0];
    return Ok;
}

Status transport_select(CommandCall &call)
{
    if (call.args.size() > 1)
        return SyntaxError;
    // Choosing "swd" succeeds without printing anything; with no argument the current transport is
    // given as the result.
    if (call.args.size() == 1 && call.args[0] != "swd") {
        call.server.log.error("Transport '" + call.args[0] + "' not supported by this adapter");
        return Fail;
    }
    if (call.args.empty())
        call.result = "swd";
    return Ok;
}

Status init(CommandCall &call)
{
    if (!call.args.empty())
        return SyntaxError;
    return call.server.init();
}

// telnet_port, tcl_port and gdb_port: without a value they tell it, else take a port number
// or "disabled".
std::string &port_setting(CommandCall &call)
{
    // A name other than the first two ends up at gdb_port, so a new port command needs a branch of
    // its own here.
    DebugServer &server = call.server;
    return call.name == "telnet_port" ? server.telnet_port
           : call.name == "tcl_port"  ? server.tcl_port
                                      : server.gdb_port;
}

Status port(CommandCall &call)
{
    if (call.args.size() > 1)
        return SyntaxError;
    std::string &setting = port_setting(call);
    if (call.args.empty()) {
        call.result = setting + "\n";
        return Ok;
    }
    uint64_t number = 0;
    // Parsing serves only as a check, with 65535 as the highest port. The word itself is stored,
    // so "0x1000" is later shown as typed and not as 4096.
    if (call.args[0] != "disabled" && !parse_number(call.args[0], 0xFFFF, number))
        return invalid_argument(call, "port", call.args[0]);
    setting = call.args[0];
    return Ok;
}

// reset_config changes only the words given, in any order, and shows the configuration then in
// force; the trst and srst words are shown only for the lines the board has.
Status reset_config(CommandCall &call)
{
    DebugServer::ResetConfig &config = call.server.reset_config;
    struct Group {
        std::string *setting;
        std::vector<std::string> words;
    };
    // Each group points at a string inside the server's own configuration, so an assignment
    // through it changes the setting directly. No word stands in two groups, so a word changes
    // exactly one setting.
    const std::vector<Group> groups = {
        {&config.signals, {"none", "trst_only", "srst_only", "trst_and_srst"}},
        {&config.combination, {"srst_pulls_trst", "trst_pulls_srst", "combined", "separate"}},
        {&config.gating, {"srst_gates_jtag", "srst_nogate"}},
        {&config.trst_drive, {"trst_push_pull", "trst_open_drain"}},
        {&config.srst_drive, {"srst_push_pull", "srst_open_drain"}},
        {&config.connect, {"connect_deassert_srst", "connect_assert_srst"}},
    };
    // Words take effect as they are met: of two from one group the later wins, and an unknown word
    // ends the command with those before it already applied.
    for (const std::string &word : call.args) {
        bool known = false;
        for (const Group &group : groups)
            if (std::find(group.words.begin(), group.words.end(), word) != group.words.end()) {
                *group.setting = word;
                known = true;
            }
        if (!known) {
            call.server.log.error("unknown reset_config flag (" + word + ")");
            return SyntaxError;
        }
    }
    // Decides which words are shown, not which are stored: a trst_drive word given under
    // "srst_only" is kept and appears once the signals include trst.
    const bool trst = config.signals == "trst_only" || config.signals == "trst_and_srst";
    const bool srst = config.has_srst();
    call.result = config.signals + " " + config.combination +
                  (srst ? " " + config.gating : std::string()) +
                  (trst ? " " + config.trst_drive : std::string()) +
                  (srst ? " " + config.srst_drive + " " + config.connect : std::string()) + "\n";
    return Ok;
}

// help and usage list the rows of the tables; the stand-in carries no help texts, so both
// print the usage lines.
Status help(CommandCall &call)
{
    if (call.args.size() > 1)
        return SyntaxError;
    call.server.log.user_raw(call.server.shell.usage_lines(call.args.empty() ? "" : call.args[0]));
    return Ok;
}

} // namespace

const std::vector<CommandRow> &server_commands()
{
    // The adapter's driver and serial and the three ports can be set only before init, and exit
    // works only after it. The rest run in either phase. The port rows share one handler, which
    // picks its setting by the command's name, as help and usage share theirs.
    static const std::vector<CommandRow> rows = {
        {"adapter driver", "driver_name", before_init<adapter_driver>},
        {"adapter serial", "serial_string", before_init<adapter_serial>},
        {"adapter speed", "[khz]", adapter_speed},
        {"debug_level", "number", debug_level},
        {"echo", "[-n] string", echo},
        {"exit", "", after_init<exit_session>},
        {"find", "<file>", find},
        {"gdb_port", "[port_num]", before_init<port>},
        {"help", "[command_name]", help},
        {"init", "", init},
        {"reset_config",
         "[none|trst_only|srst_only|trst_and_srst] "
         "[srst_pulls_trst|trst_pulls_srst|combined|separate] [srst_gates_jtag|srst_nogate] "
         "[trst_push_pull|trst_open_drain] [srst_push_pull|srst_open_drain] "
         "[connect_deassert_srst|connect_assert_srst]",
         reset_config},
        {"shutdown", "", shutdown},
        {"sleep", "milliseconds ['busy']", sleep},
        {"tcl_port", "[port_num]", before_init<port>},
        {"telnet_port", "[port_num]", before_init<port>},
        {"transport select", "[transport_name]", transport_select},
        {"usage", "[command_name]", help},
        {"version", "", version},
    };
    return rows;
}

} // namespace qzsim
