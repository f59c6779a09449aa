// qzvade program FILE: the image into flash, verified, the firmware let run; with
// --serial-scheme, the scheme's next serial number goes into the device with it.
#include "cli/command_line.h"
#include "cli/commands/job_image.h"
#include "cli/commands/shared_options.h"
#include "cli/device_job.h"
#include "cli/image_check.h"
#include "cli/tool_run.h"
#include "core/flash_operations.h"
#include "memory/flash_image.h"
#include "record/serial_image.h"

#include <QJsonObject>

namespace cli::commands {
namespace {

using Phase = OperationProgress::Phase;

class ProgramJob : public DeviceJob {
public:
    std::optional<Refusal> check(Run &run) override
    {
        const Invocation &command = run.command_line();
        if (const QString refusal = image.prepare(command, flash_commands::PathUse::Program);
            !refusal.isEmpty())
            return Refusal{ToolRun::UsageOrFileError, refusal};
        if (!command.serial_scheme.isEmpty())
            if (auto refused = take_serial_number(run))
                return refused;
        // The image's own figures tell a server's run of one section from the whole image.
        const image_check::FlashExtent extent =
            image_check::flash_extent(image.server_path(), command.address);
        run.expect(Phase::Erase, extent.sector_bytes);
        run.expect(Phase::Program, extent.bytes);
        return std::nullopt;
    }

    void start(Run &run) override
    {
        auto *program =
            new ProgramOperation(image.server_path(), program_options(run.command_line()));
        // Skip Unchanged erases and writes only the sectors that differ: the phases end there.
        QObject::connect(program, &ProgramOperation::planned,
                         [&run](qint64 erase_bytes, qint64 write_bytes) {
                             run.expect(Phase::Erase, erase_bytes);
                             run.expect(Phase::Program, write_bytes);
                         });
        run.run(program, [this, &run, program](const OperationResult &) {
            nothing_written = program->skipped();
            sector_count = program->sectors();
            if (const auto sectors = sector_count) {
                run.report(QStringLiteral("sectors"),
                           QJsonObject{{QStringLiteral("total"), sectors->total},
                                       {QStringLiteral("written"), sectors->written},
                                       {QStringLiteral("skipped"), sectors->skipped()}});
                if (!nothing_written && !run.command_line().quiet)
                    run.err() << "Skip Unchanged: " << sectors->text() << '\n';
            }
            if (nothing_written && !run.command_line().quiet)
                run.err() << "Flash already holds the image: nothing written\n";
            run.conclude(ToolRun::Succeeded);
        });
    }

    QString image_path() const override { return image.path(); }
    QString serial_number() const override { return number; }
    bool skipped() const override { return nothing_written; }
    std::optional<ProgramOperation::SectorCount> sectors() const override { return sector_count; }

private:
    // The scheme's next number laid into a copy of the image in a private folder; the user's
    // file never changes. A field outside flash or over the image's data is refused before a
    // number is taken or a server started.
    std::optional<Refusal> take_serial_number(Run &run)
    {
        const Invocation &command = run.command_line();
        if (const QString refusal = flash_commands::temporary_folder_refusal(
                flash_commands::PathUse::Program, program_options(command));
            !refusal.isEmpty())
            return Refusal{ToolRun::UsageOrFileError, refusal};
        record::SerialImage serial = record::prepare_serial_image(
            *run.production(), image.path(),
            command.address.value_or(image_load_offset(image.path())), command.serial_scheme);
        // A number taken and then refused stays on record among the numbers, as given to no
        // device.
        if (!serial.ok())
            return Refusal{serial.refusal == record::SerialImage::Refusal::Database
                               ? ToolRun::NoConnection
                               : ToolRun::UsageOrFileError,
                           serial.message};
        number = serial.taken.text;
        run.report(QStringLiteral("serial_number"), number);
        if (!command.quiet)
            run.err() << "serial number " << number << " (scheme " << serial.taken.scheme.name
                      << ")\n";
        image.replace_for_server(serial.file, std::move(serial.folder));
        return std::nullopt;
    }

    JobImage image;
    QString number;
    bool nothing_written = false;
    std::optional<ProgramOperation::SectorCount> sector_count;
};

QString read_program(const QCommandLineParser &parser, const QStringList &arguments,
                     Invocation &run)
{
    run.file = arguments.at(0);
    if (const QString refusal = take_image_address(parser, run); !refusal.isEmpty())
        return refusal;
    run.verify = !parser.isSet(QStringLiteral("no-verify"));
    run.reset = !parser.isSet(QStringLiteral("no-reset"));
    run.skip_unchanged = parser.isSet(QStringLiteral("skip-unchanged"));
    return take_serial_scheme(parser, run);
}

} // namespace

CommandRow program_command()
{
    CommandRow row;
    row.name = "program";
    row.synopsis = "FILE [--address ADDR] [--no-verify] [--no-reset] [--skip-unchanged] "
                   "[--serial-scheme NAME]";
    row.summary = "Write an image into flash (.bin at 0x08000000 unless --address; .hex, .elf, "
                  ".axf where they say), verify it and let the firmware run; with "
                  "--serial-scheme, the scheme's next serial number goes into the device with it.";
    row.min_arguments = row.max_arguments = 1;
    row.options = {
        image_address_option(),
        {QStringLiteral("no-verify"), QStringLiteral("Program without verifying.")},
        {QStringLiteral("no-reset"), QStringLiteral("Leave the core halted after programming.")},
        skip_unchanged_option(),
        serial_scheme_option()};
    row.read = read_program;
    row.recorded = [](const Invocation &) { return true; };
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<ProgramJob>();
    };
    return row;
}

} // namespace cli::commands
