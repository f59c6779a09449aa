#pragma once

#include "server/openocd_launch.h"

#include <QObject>
#include <QProcess>

// How a run of the debug server ended.
struct ServerEnd {
    enum class Kind {
        Missing,       // no program at the launch's path; nothing was started
        FailedToStart, // the program is there but could not be started
        Exited,        // it exited by itself or as it was asked; `code` is its exit code
        Crashed,       // a signal killed it; `code` is the signal's number
    };
    Kind kind = Kind::Exited;
    int code = 0;
    QString program; // the path the launch looked at
};

// One run of the debug server as a child process, driven by the event loop of the thread that
// owns it: writes the adapter speed script, ends a server left running, starts the server in a
// process group of its own and forwards its console output until it ends. One object, one run.
class ServerProcess : public QObject {
    Q_OBJECT

public:
    explicit ServerProcess(QObject *parent = nullptr);
    // A server still running is ended hard; whoever owns the run ends it politely first.
    ~ServerProcess() override;

    // Starts the run; `ended` follows from the event loop in every case, even for a program
    // that is missing.
    void start(const ServerLaunch &launch);
    // Asks the running server to end (hard: at once, without its own clean-up).
    void end(bool hard = false);
    // Waits up to `ms` for the server to end; true once it has (or never started).
    bool wait_for_end(int ms);

    bool is_running() const;
    // The running server's process id; 0 before it started and after it ended.
    qint64 pid() const;

signals:
    void console_output(const QString &text);
    void ended(const ServerEnd &end);

private:
    void report_end(ServerEnd::Kind kind, int code);

    QProcess *process;
    QString program;
    bool has_ended = false;
};

Q_DECLARE_METATYPE(ServerEnd)
