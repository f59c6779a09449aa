// A debug server's owner mark comes from its environment and its start time from the process
// table: text that another process controls. Neither may crash the tool or claim a live owner
// that is not there.
#include "platform/process_kill.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    unsigned long long ticks = 0;
    platform::process_table::start_time_of(text, ticks);
    // An empty process table holds no live owner, whatever the mark says.
    if (platform::process_table::owner_alive("/nonexistent-process-table", text))
        abort();
    return 0;
}
