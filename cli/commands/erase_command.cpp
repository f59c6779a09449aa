// qzvade erase: the whole flash erased.
#include "cli/command_line.h"
#include "cli/device_job.h"
#include "cli/tool_run.h"
#include "core/flash_operations.h"

namespace cli::commands {
namespace {

class EraseJob : public DeviceJob {
public:
    void start(Run &run) override
    {
        // start() only hands the operation over; the job ends in the callback, once a result
        // arrives. The callback holds `run` by reference, so `run` must outlive the operation.
        run.run(new EraseChipOperation,
                [&run](const OperationResult &) { run.conclude(ToolRun::Succeeded); });
    }
};

} // namespace

CommandRow erase_command()
{
    CommandRow row;
    row.name = "erase";
    row.summary = "Erase the whole flash.";
    // The invocation is ignored, since no option turns an erase into a mere look.
    row.recorded = [](const Invocation &) { return true; };
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<EraseJob>();
    };
    return row;
}

} // namespace cli::commands
