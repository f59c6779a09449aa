// qzvade verify FILE: the flash compared with an image, by the chip's checksums or, with
// --read-back, byte by byte.
#include "cli/command_line.h"
#include "cli/commands/job_image.h"
#include "cli/commands/shared_options.h"
#include "cli/device_job.h"
#include "cli/tool_run.h"
#include "core/flash_operations.h"
#include "core/read_back_verify_operation.h"
#include "memory/flash_image.h"

#include <QFile>

namespace cli::commands {
namespace {

// check() has to come before start(): it prepares `image`, from which start() takes the path for
// reading the file here or the path for the server.
class VerifyJob : public DeviceJob {
public:
    std::optional<Refusal> check(Run &run) override
    {
        // Done before a server is started, so an unusable image is refused without touching the
        // device.
        const QString refusal = image.prepare(run.command_line(), flash_commands::PathUse::Verify);
        if (!refusal.isEmpty())
            return Refusal{ToolRun::UsageOrFileError, refusal};
        return std::nullopt;
    }

    void start(Run &run) override
    {
        const Invocation &command = run.command_line();
        if (command.read_back) {
            // The file is opened here, after check(), so it can still fail, for instance when it
            // was removed in between. The run must then be concluded by hand, as no operation has
            // been started that could end it.
            QFile file(image.path());
            if (!file.open(QIODevice::ReadOnly)) {
                run.conclude(
                    ToolRun::UsageOrFileError,
                    QStringLiteral("cannot read %1: %2").arg(image.path(), file.errorString()));
                return;
            }
            // An address from the command line wins; otherwise the load offset found for the path
            // is used.
            const FlashImage bytes = read_flash_image(
                file.readAll(), command.address.value_or(image_load_offset(image.path())));
            // `bytes` is captured by copy because the local one is gone once start() returns,
            // while the callback may come later. `command` is a reference obtained from the run
            // and is captured as such.
            run.run(new ReadBackVerifyOperation(bytes),
                    [&run, &command, bytes](const OperationResult &) {
                        // The phase shown was a read: the verdict is said in its own words.
                        if (!command.quiet)
                            run.err() << "Verified " << bytes.bytes.size()
                                      << " bytes by reading them back\n";
                        run.conclude(ToolRun::Succeeded);
                    });
            return;
        }
        // Hands over the address still optional, so the operation can tell a given address from
        // none. As above, the callback is reached on success only.
        run.run(new VerifyOperation(image.server_path(), command.address),
                [&run](const OperationResult &) { run.conclude(ToolRun::Succeeded); });
    }

    QString image_path() const override { return image.path(); }

private:
    JobImage image;
};

QString read_verify(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    // Must precede take_image_address(), which looks at run.file to decide whether --address is
    // allowed.
    run.file = arguments.at(0);
    run.read_back = parser.isSet(QStringLiteral("read-back"));
    return take_image_address(parser, run);
}

} // namespace

CommandRow verify_command()
{
    CommandRow row;
    row.name = "verify";
    row.synopsis = "FILE [--address ADDR] [--read-back]";
    row.summary = "Compare the flash with an image: the chip's CRC-32 of each section against "
                  "the image's (as the server's verify_image does), or with --read-back every "
                  "byte read and compared.";
    row.min_arguments = row.max_arguments = 1;
    row.options = {image_address_option(),
                   {QStringLiteral("read-back"),
                    QStringLiteral("Read every byte of the image's ranges back and compare it, "
                                   "instead of checksums.")}};
    row.read = read_verify;
    // Both ways of verifying go on record, whatever the options.
    row.recorded = [](const Invocation &) { return true; };
    // Every call makes a fresh job, so no prepared image is carried from one run to another.
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<VerifyJob>();
    };
    return row;
}

} // namespace cli::commands
