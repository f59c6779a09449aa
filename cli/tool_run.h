#pragma once

#include "cli/command_line.h"
#include "cli/device_job.h"
#include "cli/progress_display.h"
#include "cli/running_command.h"
#include "core/session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <memory>

class RecordedRun;
namespace record {
class ProductionRecord;
}

// One run of a device command of `qzvade`: starts a debug server of its own (or opens the
// channel to one elsewhere, --remote), runs the command's job (its row's DeviceJob) on the
// core's session, puts the run on record, reports on stdout and stderr, ends the server on
// every way out (a remote's channel only) and says which exit code the run earned.
class ToolRun : public RunningCommand, private DeviceJob::Run {
    Q_OBJECT

public:
    enum ExitCode {
        Succeeded = 0,
        Failed = 1,
        UsageOrFileError = 2,
        NoConnection = 3,
        ConnectionLost = 4,
        RecordNotWritten = 5, // the operation succeeded; its record could not be written
        Interrupted = 130,
    };

    // How the run shows itself: a live bar (on a terminal), and the JSON report of --json
    // printed by the run itself, or left to its caller (a gang prints one array).
    struct Display {
        bool live_bar = false;
        bool own_json_report = true;
    };

    ToolRun(const cli::Invocation &invocation, QTextStream &out, QTextStream &err, Display display);
    ~ToolRun() override;

    void start() override;
    // SIGINT or SIGTERM: the server ends, and so does the run.
    void interrupt() override;

    // The JSON report of a run that never got as far as starting (a usage error).
    static QByteArray json_report(const QString &command, int exit_code, const QString &message);

    // The outcome, once finished: the code and what went wrong, the bytes of the job (the
    // image, the bytes read or written; an erase alone: the bytes erased), and the time from
    // start to the end.
    int exit_code() const { return final_code; }
    QString message() const { return final_message; }
    qint64 bytes() const;
    double seconds() const { return final_ms / 1000.0; }
    QJsonObject report_object() const;
    // A program run with --skip-unchanged whose chip already held the image: nothing written.
    bool skipped() const;

signals:
    void progressed(const OperationProgress &progress);

private:
    // What the job may ask of its run.
    const cli::Invocation &command_line() const override { return invocation; }
    QTextStream &out() override { return out_stream; }
    QTextStream &err() override { return err_stream; }
    record::ProductionRecord *production() override { return production_record.get(); }
    void run(Operation *operation,
             const std::function<void(const OperationResult &)> &then) override;
    void conclude(int exit_code, const QString &message = QString()) override;
    void report(const QString &key, const QJsonValue &value) override;
    void expect(OperationProgress::Phase phase, qint64 bytes) override;

    int write_record(int exit_code, const QString &message);
    void error_line(const QString &text);
    void on_state(Session::State state);
    qint64 now_ms() const { return clock.elapsed(); }

    cli::Invocation invocation;
    QTextStream &out_stream;
    QTextStream &err_stream;
    Session session;
    ProgressDisplay progress;
    QElapsedTimer clock;
    QTimer connect_timeout;
    QTimer bar_clock;
    std::unique_ptr<DeviceJob> job;
    std::unique_ptr<record::ProductionRecord> production_record;
    std::unique_ptr<RecordedRun> recorded; // once the server starts
    QJsonObject extra;                     // command-specific parts of the JSON report
    Display display;
    bool concluded = false;
    bool was_connected = false;
    int final_code = Succeeded;
    QString final_message;
    qint64 final_ms = 0;
};
