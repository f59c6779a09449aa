// qzvade probes: the debug probes attached over USB, without a server.
#include "cli/command_line.h"
#include "cli/probe_list.h"
#include "cli/tool_run.h"

namespace cli::commands {

CommandRow probes_command()
{
    CommandRow row;
    row.name = "probes";
    row.summary = "List the debug probes attached over USB: driver, serial, product, USB bus path.";
    // The command lists what is attached, so there is no probe to pick first.
    row.probes = ProbeChoice::None;
    // With no run to conclude, the returned number carries the outcome.
    row.without_server = [](const Invocation &run, QTextStream &out, QTextStream &) {
        const auto probes = probe_discovery::attached_probes();
        if (run.json)
            out << probe_list::json(probes) << '\n';
        else
            out << probe_list::lines(probes);
        // An empty list is a success too: finding no probe isn't treated as an error.
        return int(ToolRun::Succeeded);
    };
    return row;
}

} // namespace cli::commands
