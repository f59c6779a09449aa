#pragma once

#include "cli/command_line.h"
#include "cli/progress_display.h"
#include "core/session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTextStream>
#include <QTimer>

#include <optional>

struct OptionBytes;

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
        Interrupted = 130,
    };

    // How the run shows itself: a live bar (on a terminal), and the JSON report of --json
    // printed by the run itself, or left to its caller (a gang prints one array).
    struct Display {
        bool live_bar = false;
        bool own_json_report = true;
    };

    ToolRun(const cli::Invocation &invocation, QTextStream &out, QTextStream &err, Display display);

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

signals:
    void progressed(const OperationProgress &progress);
    void finished(int exit_code);

private:
    bool prepare();
    // write: reads FILE into `data` when it fits the memory at ADDR; else why not.
    QString read_write_data();
    void on_state(Session::State state);
    void run_command();
    void run(Operation *operation, const std::function<void(const OperationResult &)> &then);
    void options_read(const OptionBytes &words);
    void print_options(const OptionBytes &words);
    void conclude(int exit_code, const QString &message = QString());
    qint64 now_ms() const { return clock.elapsed(); }

    cli::Invocation invocation;
    QTextStream &out;
    QTextStream &err;
    Session session;
    ProgressDisplay progress;
    QElapsedTimer clock;
    QTimer connect_timeout;
    QString server_program;
    int adapter_khz = 0;
    QByteArray data;   // write: the bytes to write
    QJsonObject extra; // command-specific parts of the JSON report
    Display display;
    bool concluded = false;
    int final_code = Succeeded;
    QString final_message;
    qint64 final_ms = 0;
};
