// qzvade verify FILE: the flash compared with an image.
#include "cli/command_line.h"
#include "cli/commands/job_image.h"
#include "cli/commands/shared_options.h"
#include "cli/device_job.h"
#include "cli/tool_run.h"
#include "core/flash_operations.h"

namespace cli::commands {
namespace {

class VerifyJob : public DeviceJob {
public:
    std::optional<Refusal> check(Run &run) override
    {
        const QString refusal = image.prepare(run.command_line(), flash_commands::PathUse::Verify);
        if (!refusal.isEmpty())
            return Refusal{ToolRun::UsageOrFileError, refusal};
        return std::nullopt;
    }

    void start(Run &run) override
    {
        run.run(new VerifyOperation(image.server_path(), run.command_line().address),
                [&run](const OperationResult &) { run.conclude(ToolRun::Succeeded); });
    }

    QString image_path() const override { return image.path(); }

private:
    JobImage image;
};

QString read_verify(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    run.file = arguments.at(0);
    return take_image_address(parser, run);
}

} // namespace

CommandRow verify_command()
{
    CommandRow row;
    row.name = "verify";
    row.synopsis = "FILE [--address ADDR]";
    row.summary = "Compare the flash with an image.";
    row.min_arguments = row.max_arguments = 1;
    row.options = {image_address_option()};
    row.read = read_verify;
    row.recorded = [](const Invocation &) { return true; };
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<VerifyJob>();
    };
    return row;
}

} // namespace cli::commands
