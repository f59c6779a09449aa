// The debug-server stand-in: the command line of the real server, its scripts, then the
// telnet port until shutdown or a signal ends it.
#include "debug_server.h"
#include "probes.h"
#include "state_file.h"
#include "telnet_server.h"

#include "platform/executable_directory.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An unknown program folder gives an empty string rather than "/../share/openocd/scripts", and
// main then adds no directory. For a program in /opt/sim/bin the result is
// "/opt/sim/bin/../share/openocd/scripts", with the ".." left in.
std::string scripts_dir_beside_program()
{
    const std::string folder = platform::executable_directory();
    return folder.empty() ? folder : folder + "/../share/openocd/scripts";
}

const char banner[] = "Open On-Chip Debugger 0.12.0\n"
                      "Licensed under GNU GPL v2\n"
                      "For bug reports, read\n"
                      "\thttp://openocd.org/doc/doxygen/bugs.html\n";

const char help[] = "Open On-Chip Debugger\n"
                    "Licensed under GNU GPL v2\n"
                    "--help       | -h\tdisplay this help\n"
                    "--version    | -v\tdisplay OpenOCD version\n"
                    "--file       | -f\tuse configuration file <name>\n"
                    "--search     | -s\tdir to search for config files and scripts\n"
                    "--debug      | -d\tset debug level to 3\n"
                    "             | -d<n>\tset debug level to <level>\n"
                    "--log_output | -l\tredirect log output to file <name>\n"
                    "--command    | -c\trun <command>\n";

// Runs one configuration line as the server does: its result goes to the console.
qzsim::CommandShell::Outcome::Kind run_config_line(qzsim::DebugServer &server,
                                                   const std::string &line)
{
    const qzsim::CommandShell::Outcome outcome = server.shell.run_line(line);
    if (!outcome.text.empty())
        server.log.user_raw(outcome.text);
    return outcome.kind;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef SIGPIPE
    // A write to a socket whose client has gone raises SIGPIPE, which by default ends the process.
    // Ignored, it becomes a failed send that closes only that session.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    qzsim::Logger log;
    log.user_raw(banner);

    qzsim::DebugServer server(log, qzsim::Faults::from_environment(), qzsim::default_state_path(),
                              qzsim::Probes::from_environment());
    // Declared after server and so destroyed before it: the destructor of telnet still reaches
    // server.log to remove its listeners.
    qzsim::TelnetServer telnet(server);
    // Lets the server open its port without knowing the telnet class. The hook holds telnet by
    // reference, so it must not be called once telnet is gone.
    server.start_listening = [&telnet](uint16_t port, uint16_t &bound, std::string &error) {
        return telnet.listen(port, bound, error);
    };

    // -f and -c run in the order given, after all options are read; -s and -d act at once.
    std::vector<std::string> config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Accepts "-f name", "--file name" and "-fname"; the first two advance i past the value.
        // An option that ends the command line without its value matches nothing and ends up as
        // unrecognized, with exit code 1.
        auto value = [&](const char *short_opt, const char *long_opt, std::string &out) {
            if (arg == short_opt || arg == long_opt) {
                if (i + 1 >= argc)
                    return false;
                out = argv[++i];
                return true;
            }
            if (arg.rfind(short_opt, 0) == 0 && arg.size() > 2) {
                out = arg.substr(2);
                return true;
            }
            return false;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            log.user_raw(help);
            return 0;
        }
        // The banner printed at the start already names the version, so nothing is left to print.
        if (arg == "-v" || arg == "--version")
            return 0;
        if (arg == "-d" || arg == "--debug" || (arg.rfind("-d", 0) == 0 && arg.size() > 2)) {
            // "-d2" gives "2", while "-d" and "--debug" give "3". The test of arg[1] is needed
            // because "--debug" is longer than two characters as well.
            const std::string level = arg.size() > 2 && arg[1] == 'd' ? arg.substr(2) : "3";
            run_config_line(server, "debug_level " + level);
        } else if (value("-f", "--file", v)) {
            // The braces keep a file name with spaces together as one Tcl word.
            config.push_back("script {" + v + "}");
        } else if (value("-c", "--command", v)) {
            config.push_back(v);
        } else if (value("-s", "--search", v)) {
            server.search_dirs.push_back(v);
        } else if (value("-l", "--log_output", v)) {
            // Log redirection is not carried; the console stays on standard error.
        } else {
            log.user("openocd: unrecognized option '" + arg + "'");
            return 1;
        }
    }
    const std::string builtin = scripts_dir_beside_program();
    // Added after the options are read, so directories given with -s stand ahead of it in the
    // list.
    if (!builtin.empty())
        server.search_dirs.push_back(builtin);

    using Kind = qzsim::CommandShell::Outcome::Kind;
    for (const std::string &line : config) {
        const Kind kind = run_config_line(server, line);
        // Tested before the outcome: a line that asks for shutdown ends the program with the
        // server's own exit code, even if its kind is Error or Close.
        if (server.shutdown_requested)
            return server.exit_code;
        if (kind == Kind::Error)
            return 1;
        if (kind == Kind::Close)
            return 0;
    }
    if (!server.open_ports())
        return 1;
    // A configuration that has already run init is not initialized twice. Here a Close counts as
    // failure too, unlike in the loop above.
    if (!server.initialized && run_config_line(server, "init") != Kind::Ok)
        return 1;
    while (!server.shutdown_requested) {
        // With quiet sockets the target is polled about every 100 ms; traffic only shortens the
        // wait. A shutdown asked for in either call is noticed at the next test of the loop.
        telnet.poll_once(100);
        server.poll_target();
    }
    telnet.close_all();
    return server.exit_code;
}
