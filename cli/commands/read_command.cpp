// qzvade read ADDR SIZE [-o FILE]: memory as a hex dump on stdout, in the JSON report, or its
// raw bytes into a file.
#include "cli/command_line.h"
#include "cli/device_job.h"
#include "cli/hex_dump.h"
#include "cli/tool_run.h"
#include "core/memory_operations.h"
#include "platform/file_replace.h"

#include <QFile>

#include <cstring>

namespace cli::commands {
namespace {

class ReadJob : public DeviceJob {
public:
    void start(Run &run) override
    {
        const Invocation &command = run.command_line();
        // Dereferencing the address relies on read_read(), which refuses a command line whose ADDR
        // gives no number.
        auto *read = new ReadMemoryOperation(*command.address, command.size);
        run.run(read, [&run, &command, read](const OperationResult &) {
            // The file comes first: with both -o and --json the bytes go to the file only, and the
            // report gets no "data" entry.
            if (!command.output.isEmpty()) {
                // A regular file is replaced whole or not at all; a FIFO or a character
                // device is written into, never replaced.
                int error = 0;
                if (!platform::replace_file(QFile::encodeName(command.output).toStdString(),
                                            read->bytes().constData(),
                                            std::size_t(read->bytes().size()), &error)) {
                    run.conclude(
                        ToolRun::UsageOrFileError,
                        QStringLiteral("cannot write %1: %2")
                            .arg(command.output, QString::fromLocal8Bit(std::strerror(error))));
                    // Leaves before the conclude() below, so that a failed write isn't followed by
                    // a success.
                    return;
                }
            } else if (command.json) {
                // Two lower-case digits a byte with nothing between them: the bytes 0x01 0xAB
                // become "01ab".
                run.report(QStringLiteral("data"), QString::fromLatin1(read->bytes().toHex()));
            } else {
                run.out() << hex_dump(read->address(), read->bytes());
            }
            run.conclude(ToolRun::Succeeded);
        });
    }
};

QString read_read(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    run.address = parse_number(arguments.at(0));
    const auto size = parse_number(arguments.at(1));
    if (!run.address)
        return QStringLiteral("ADDR must be a number, not \"%1\"").arg(arguments.at(0));
    // A size of 0 parses as a number, so it needs its own test beside the missing value.
    if (!size || *size == 0)
        return QStringLiteral("SIZE must be a positive number, not \"%1\"").arg(arguments.at(1));
    // The address is widened to 64 bits before the addition, so the sum can't wrap round to a
    // small number. The end may touch the limit: 0xFFFFFFF0 with size 0x10 gives exactly
    // 0x100000000 and passes, while size 0x11 is refused.
    if (quint64(*run.address) + *size > 0x100000000ULL)
        return QStringLiteral("ADDR + SIZE runs past the end of the address space");
    run.size = *size;
    // Empty when -o isn't given, which ReadJob takes as "no file".
    run.output = parser.value(QStringLiteral("output"));
    return QString();
}

} // namespace

CommandRow read_command()
{
    CommandRow row;
    row.name = "read";
    row.synopsis = "ADDR SIZE [-o FILE]";
    row.summary = "Read memory: a hex dump on stdout, or the raw bytes into FILE.";
    // Exactly two arguments, which read_read() counts on when it takes at(0) and at(1) without a
    // check.
    row.min_arguments = row.max_arguments = 2;
    row.options = {{{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("Write the bytes read to FILE."),
                    QStringLiteral("FILE")}};
    row.read = read_read;
    // Unlike erase, this row leaves `recorded` unset, since a read changes nothing on the chip.
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<ReadJob>();
    };
    return row;
}

} // namespace cli::commands
