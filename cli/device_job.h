#pragma once

#include "cli/command_line.h"
#include "core/flash_operations.h"
#include "core/operation.h"

#include <QJsonValue>
#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>

namespace record {
class ProductionRecord;
}

// What a command does on the device, as a unit of its own: its checks and preparations before
// a server is started for it, then its operations and its report. The run around it (ToolRun)
// starts and ends the server, puts the run on record and says how it ended.
class DeviceJob {
public:
    // What a job may ask of the run it is in.
    class Run {
    public:
        virtual const cli::Invocation &command_line() const = 0;
        virtual QTextStream &out() = 0;
        virtual QTextStream &err() = 0;
        // The production record of a command whose runs go on record; else null.
        virtual record::ProductionRecord *production() = 0;
        // Runs `operation` on the session; `then` gets its success, while a failure ends the
        // run with the core's text for it.
        virtual void run(Operation *operation,
                         const std::function<void(const OperationResult &)> &then) = 0;
        // Ends the run with `exit_code` (ToolRun::ExitCode) and its final message.
        virtual void conclude(int exit_code, const QString &message = QString()) = 0;
        // A part of the JSON report, besides the outcome and the phases.
        virtual void report(const QString &key, const QJsonValue &value) = 0;
        // What a phase comes to once the whole image is done (ProgressDisplay::expect).
        virtual void expect(OperationProgress::Phase phase, qint64 bytes) = 0;

    protected:
        ~Run() = default;
    };

    // Why a job cannot be done, and the exit code that earns.
    struct Refusal {
        int exit_code = 0;
        QString message;
    };

    virtual ~DeviceJob() = default;

    // Before a server starts for it: why the job cannot be done; nothing when it can.
    virtual std::optional<Refusal> check(Run &run)
    {
        Q_UNUSED(run);
        return std::nullopt;
    }
    // Once the server answers: the job's operations, ending with run.conclude().
    virtual void start(Run &run) = 0;

    // For the record and the report: the image the job used (its full path), the serial number
    // it wrote into the device, whether it found nothing to write, and what it wrote.
    virtual QString image_path() const { return QString(); }
    virtual QString serial_number() const { return QString(); }
    virtual bool skipped() const { return false; }
    // The sectors a Program with Skip Unchanged wrote and found holding the image.
    virtual std::optional<ProgramOperation::SectorCount> sectors() const { return std::nullopt; }
};
