#pragma once

#include "session/openocd_launch.h"

#include <QThread>

#include <atomic>

// One run of the debug server: writes the adapter speed script, ends a server left running,
// starts the server and forwards its console output until it ends. One object, one run.
class COpenOCDThread : public QThread {
    Q_OBJECT

public:
    explicit COpenOCDThread(QObject *parent = nullptr);

    // How to start the server; without it, the run starts the window's server as the
    // settings file beside the tool says. Set before start().
    void set_launch(const ServerLaunch &launch);

    // The running server's process id; 0 before it started and after it ended.
    qint64 server_pid() const { return pid; }
    // Asks the running server to end (hard: at once, without its own clean-up). Safe from any
    // thread; the run then ends as for a server that ended by itself.
    void end_server(bool hard = false);
    // How the server's process ended: its exit code, and whether it exited by itself rather
    // than by a signal. Valid once the run has ended with 0.
    int server_exit_code() const { return exit_code; }
    bool server_exited_normally() const { return exited_normally; }

signals:
    void openocd_console_stdout(QString text);
    // -2: the server program is missing; -1: it could not start (a 0 follows); 0: it ended
    // (server_exit_code() tells how).
    void openocd_thread_end(int endCode);

protected:
    void run() override;

private:
    ServerLaunch launch;
    bool has_launch = false;
    std::atomic<qint64> pid{0};
    std::atomic<int> exit_code{0};
    std::atomic<bool> exited_normally{false};
};
