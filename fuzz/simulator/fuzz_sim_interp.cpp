// The stand-in's command language against arbitrary scripts: Jim Tcl with every command of
// the server registered, the chip in memory, no socket, no files and no state file.
//
// A script may loop or grow values without end, which says nothing about the stand-in, so
// every input gets a budget: one second of CPU time and 64 MiB of allocations. Past either,
// Jim is told (as by a signal) to stop after the command that runs. Commands that reach
// outside the process, make a huge value in one step, or can run long without running
// another command (Jim looks at the budget only between commands) are taken away.
#include "debug_server.h"

#include <jim.h>
#include <sanitizer/allocator_interface.h>
#include <sys/time.h>

#include <csignal>
#include <cstddef>

namespace {

Jim_Interp *running = nullptr;
size_t allocated = 0;
const size_t allocation_budget = 64u << 20;

void stop_running()
{
    if (running)
        running->sigmask |= 1;
}

void on_cpu_timer(int)
{
    stop_running();
}

void on_malloc(const volatile void *, size_t size)
{
    allocated += size;
    if (allocated > allocation_budget)
        stop_running();
}

void on_free(const volatile void *) {}

// Fires after one second of CPU time, then every 10 ms (catch -signal clears the flag).
void arm_cpu_timer(bool on)
{
    itimerval t{};
    if (on) {
        t.it_value.tv_sec = 1;
        t.it_interval.tv_usec = 10000;
    }
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

const char *const removed_commands[] = {
    // Reaching outside the process: files, processes, sockets, signals, the event loop.
    "exec", "open", "socket", "source", "file", "glob", "readdir", "load", "package", "os.fork",
    "pipe", "popen", "signal", "kill", "syslog", "cd", "after", "vwait", "update", "wait", "alarm",
    "stdin", "stdout", "stderr", "puts", "interp", "history", "sleep",
    // One step from a short word to a huge value.
    "lrepeat", "string", "format", "range", "pack", "unpack",
    // One command that may run for ever without running another (`while 1 {}`, a regular
    // expression that backtracks), so Jim never gets to look at the budget.
    "while", "for", "loop", "time", "regexp", "regsub"};

qzsim::Logger &silent_log()
{
    static qzsim::Logger log = [] {
        qzsim::Logger l;
        l.console = [](const std::string &) {};
        return l;
    }();
    return log;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::signal(SIGVTALRM, on_cpu_timer);
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qzsim::DebugServer server(silent_log(), qzsim::Faults{}, std::string(), qzsim::Probes{});
    server.sandbox = true;
    for (const char *name : removed_commands)
        server.shell.remove_command(name);
    server.shell.run_line("adapter driver cmsis-dap; init");

    Jim_Interp *interp = server.shell.jim();
    interp->signal_level = 1;
    allocated = 0;
    running = interp;
    arm_cpu_timer(true);
    server.shell.run_line(std::string(reinterpret_cast<const char *>(data), size));
    arm_cpu_timer(false);
    running = nullptr;
    return 0;
}
