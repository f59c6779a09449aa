// Starts the simulated debug server (build/bin/openocd/bin/openocd) for a test, each run with
// its own chip state file, and stops it again.
//
//   SimServer server;                                  // cmsis-dap, fresh chip
//   QVERIFY2(server.start(), qPrintable(server.console()));
//   ... talk to 127.0.0.1:4444 ...
//   // the destructor kills the server and removes its state file
//
// For a test in which the tool starts the server itself, SimStateFile gives a fresh state
// path to put into the environment as QZSIM_STATE before the tool runs.
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh state file path in a temporary folder that lives as long as the object.
class SimStateFile {
public:
    SimStateFile();
    QString path() const;
    // Sets QZSIM_STATE in this process's environment (inherited by servers the tool starts).
    void exportToEnvironment() const;

private:
    QTemporaryDir dir_;
};

class SimServer {
public:
    // args: the server's command line; env: extra variables (QZSIM_* faults); statePath: the
    // chip's state file, empty for one of its own (kept across restart() of this object).
    explicit SimServer(QStringList args = cmsisDapArgs(), QMap<QString, QString> env = {},
                       QString statePath = {});
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Starts the program in its own bin folder and waits (bounded) until its start-up has
    // finished and its telnet port accepts. False if it exited or did not get there in time.
    bool start(int timeoutMs = 15000);
    // Kills the server (SIGKILL) and waits for it; the state file stays.
    void stop();
    // stop() then start() with the same arguments, environment and state file.
    bool restart(int timeoutMs = 15000);

    // Merged standard output and standard error so far.
    QString console();
    // Waits until the console contains text; false on time-out or exit.
    bool waitForConsole(const QString &text, int timeoutMs = 10000);
    // Waits for the process to end by itself; exitCode() is then valid.
    bool waitForExit(int timeoutMs = 10000);
    int exitCode() const;
    bool isRunning() const;

    QString statePath() const { return statePath_; }
    // The telnet port its arguments give it (-c "telnet_port N"), else 4444.
    quint16 telnetPort() const;
    qint64 pid() const { return process_.processId(); }

    static QString program();    // the server executable
    static QString scriptsDir(); // its scripts folder (holds config.tcl)
    static QStringList cmsisDapArgs();
    static QStringList jlinkArgs();
    // Writes config.tcl as the tool does ("adapter speed N", no line end).
    static bool writeAdapterSpeed(const QString &khz);

private:
    void readOutput();

    QStringList args_;
    QMap<QString, QString> env_;
    QString statePath_;
    QTemporaryDir stateDir_;
    QProcess process_;
    QByteArray output_;
};
