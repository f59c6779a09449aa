// The command interpreter with the server's full command set, against arbitrary lines.
// Files stay closed and nothing is persisted, so every input works on the chip alone.
#include "debug_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static qzsim::Logger log = [] {
        qzsim::Logger l;
        l.console = [](const std::string &) {};
        return l;
    }();
    qzsim::DebugServer server(log, qzsim::Faults{}, std::string());
    server.may_open_file = [](const std::string &) { return false; };
    server.interp.eval("adapter driver cmsis-dap; init");
    server.interp.eval(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
