#pragma once

#include "cli/command_line.h"
#include "cli/progress_display.h"
#include "core/session.h"
#include "memory/flash_commands.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

struct OptionBytes;
class QTemporaryDir;
namespace record {
class ProductionRecord;
}

// One run of `qzvade`: starts a debug server of its own, runs the command's operations on the
// core's session, reports on stdout and stderr, ends the server on every way out and says
// which exit code the run earned.
class ToolRun : public QObject {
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

    void start();
    // SIGINT or SIGTERM: the server ends, and so does the run.
    void interrupt();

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
    bool skipped() const { return nothing_written; }

signals:
    void progressed(const OperationProgress &progress);
    void finished(int exit_code);

private:
    bool prepare();
    bool patch_serial_number();
    int write_record(int exit_code, const QString &message);
    void error_line(const QString &text);
    // write: reads FILE into `data` when it fits the memory at ADDR; else why not.
    QString read_write_data();
    void on_state(Session::State state);
    void run_command();
    void run(Operation *operation, const std::function<void(const OperationResult &)> &then);
    void options_read(const OptionBytes &words);
    void print_options(const OptionBytes &words);
    void conclude(int exit_code, const QString &message = QString());
    flash_commands::ProgramOptions program_options() const;
    qint64 now_ms() const { return clock.elapsed(); }

    cli::Invocation invocation;
    QTextStream &out;
    QTextStream &err;
    Session session;
    ProgressDisplay progress;
    QElapsedTimer clock;
    QTimer connect_timeout;
    QTimer bar_clock;
    QString server_program;
    QString adapter_driver;
    QString program_file; // program: the user's image, or the private copy with the serial number
    QString serial_number;
    std::unique_ptr<record::ProductionRecord> production;
    std::unique_ptr<QTemporaryDir> private_folder;
    QByteArray data;   // write: the bytes to write
    QJsonObject extra; // command-specific parts of the JSON report
    Display display;
    bool concluded = false;
    bool nothing_written = false;
    int final_code = Succeeded;
    QString final_message;
    qint64 final_ms = 0;
};
