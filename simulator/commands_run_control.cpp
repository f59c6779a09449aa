// Run control: the target table, halt, resume, reset and the core's state.
#include "commands.h"

namespace qzsim {

namespace {

// Before init the chip's stored state isn't consulted. targets and curstate can run in that phase
// and rely on this answer.
const char *core_state(const DebugServer &server)
{
    if (!server.initialized)
        return "unknown";
    return server.chip.core == Chip::CoreState::Halted ? "halted" : "running";
}

Status targets(CommandCall &call)
{
    // There is one target, so its row is number 0 and carries the '*' mark. The field widths in
    // the format match the dashes of the header.
    call.result = "    TargetName         Type       Endian TapName            State       \n"
                  "--  ------------------ ---------- ------ ------------------ ------------\n" +
                  format("%2d%c %-18s %-10s %-6s %-18s %s\n", 0, '*', target_name, "cortex_m",
                         "little", target_name, core_state(call.server));
    return Ok;
}

Status halt(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.size() > 1)
        return SyntaxError;
    if (!server.probe_ok())
        return Fail;
    // Halting a halted core succeeds without a second report; the report is made only when the
    // state changes.
    if (server.chip.core != Chip::CoreState::Halted) {
        server.chip.core = Chip::CoreState::Halted;
        server.report_halted();
    }
    return Ok;
}

Status resume(CommandCall &call)
{
    DebugServer &server = call.server;
    if (call.args.size() > 1)
        return SyntaxError;
    if (!server.probe_ok())
        return Fail;
    // Unlike halt, resume fails when the core is already in the state asked for.
    if (server.chip.core != Chip::CoreState::Halted) {
        server.log.warning(std::string("[") + target_name + "] target not halted");
        return Fail;
    }
    server.chip.core = Chip::CoreState::Running;
    return Ok;
}

Status reset(CommandCall &call)
{
    DebugServer &server = call.server;
    // A bare "reset" means "reset run".
    const std::string mode = call.args.empty() ? "run" : call.args[0];
    if (call.args.size() > 1 || (mode != "run" && mode != "halt" && mode != "init"))
        return SyntaxError;
    if (!server.probe_ok())
        return Fail;
    if (mode == "run") {
        server.chip.core = Chip::CoreState::Running;
    } else {
        // "halt" and "init" do the same here, and both report the halt even if the core was halted
        // before.
        server.chip.core = Chip::CoreState::Halted;
        server.report_halted();
    }
    return Ok;
}

Status curstate(CommandCall &call)
{
    if (!call.args.empty())
        return SyntaxError;
    call.result = core_state(call.server);
    return Ok;
}

} // namespace

const std::vector<CommandRow> &run_control_commands()
{
    // curstate and targets have no phase check, since core_state has an answer for both phases.
    // The others act on the core and have to wait for init.
    static const std::vector<CommandRow> rows = {
        {"halt", "[milliseconds]", after_init<halt>},
        {"qz32f030.cpu curstate", "", curstate},
        {"reset", "[run|halt|init]", after_init<reset>},
        {"resume", "[address]", after_init<resume>},
        {"targets", "[target]", targets},
    };
    return rows;
}

} // namespace qzsim
