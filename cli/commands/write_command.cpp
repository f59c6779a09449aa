// qzvade write ADDR FILE: the bytes of a file written to memory.
#include "cli/command_line.h"
#include "cli/commands/job_image.h"
#include "cli/device_job.h"
#include "cli/tool_run.h"
#include "core/memory_operations.h"
#include "memory/chip_regions.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace cli::commands {
namespace {

class WriteJob : public DeviceJob {
public:
    std::optional<Refusal> check(Run &run) override
    {
        const Invocation &command = run.command_line();
        QString refusal = unreadable_reason(command.file);
        if (refusal.isEmpty())
            refusal = read_data(QFileInfo(command.file).absoluteFilePath(), *command.address);
        if (!refusal.isEmpty())
            return Refusal{ToolRun::UsageOrFileError, refusal};
        return std::nullopt;
    }

    void start(Run &run) override
    {
        const quint32 address = *run.command_line().address;
        QVector<WriteMemoryOperation::ByteWrite> writes;
        writes.reserve(data.size());
        for (int i = 0; i < data.size(); ++i)
            writes.append({address + quint32(i), quint8(data.at(i))});
        run.run(new WriteMemoryOperation(writes, true),
                [&run](const OperationResult &) { run.conclude(ToolRun::Succeeded); });
    }

private:
    // The file's bytes when they fit the memory at `address`; else why not. The size is
    // measured against the memory it goes to before a byte is read: a file of gigabytes costs
    // nothing to refuse.
    QString read_data(const QString &path, quint32 address)
    {
        const platform::OpenedFile opened =
            platform::open_regular_file(QFile::encodeName(path).toStdString());
        if (opened.status == platform::OpenedFile::Status::NotRegular)
            return QStringLiteral("not a regular file: ") + path;
        if (opened.status == platform::OpenedFile::Status::Failed)
            return QStringLiteral("cannot read %1: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(opened.error)));
        QFile file;
        file.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        const chip_regions::Region region = chip_regions::region_at(address);
        const quint32 room = chip_regions::room_at(address);
        const auto too_large = [&](quint64 size) {
            return QStringLiteral("%1 holds %2 bytes, more than the %3 bytes of %4 from 0x%5 on")
                .arg(path)
                .arg(size)
                .arg(room)
                .arg(region.name)
                .arg(address, 8, 16, QLatin1Char('0'));
        };
        if (opened.size > room)
            return too_large(opened.size);
        // One byte more than there is room for tells a file that grew since it was measured.
        data = file.read(qint64(room) + 1);
        if (quint64(data.size()) > room)
            return too_large(quint64(data.size()));
        if (data.isEmpty())
            return QStringLiteral("nothing to write in ") + path;
        return QString();
    }

    QByteArray data;
};

QString read_write(const QCommandLineParser &, const QStringList &arguments, Invocation &run)
{
    run.address = parse_number(arguments.at(0));
    if (!run.address)
        return QStringLiteral("ADDR must be a number, not \"%1\"").arg(arguments.at(0));
    run.file = arguments.at(1);
    return QString();
}

} // namespace

CommandRow write_command()
{
    CommandRow row;
    row.name = "write";
    row.synopsis = "ADDR FILE";
    row.summary = "Write the bytes of FILE to memory at ADDR.";
    row.min_arguments = row.max_arguments = 2;
    row.read = read_write;
    row.device_job = [](const Invocation &) -> std::unique_ptr<DeviceJob> {
        return std::make_unique<WriteJob>();
    };
    return row;
}

} // namespace cli::commands
