// qzvade as a real process in a tool folder, its output read as it comes: for runs the test
// acts on while they go (a database stopped, a signal, a board put in).
#pragma once

#include "cli/tool_folder.h"

#include <QProcess>

#include <csignal>
#include <optional>

// qzvade started in a tool folder with its record in the folder's data folder; its output
// read as it comes.
class WatchedRun {
public:
    WatchedRun(tool_folder::ToolFolder &folder, const QStringList &arguments,
               const QStringList &switches)
    {
        folder.start(process, arguments, switches);
    }
    ~WatchedRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits until stdout or stderr holds `text`; false when the run ends first or time is up.
    bool wait_for(const QString &text)
    {
        QDeadlineTimer deadline(tool_folder::run_timeout_ms);
        while (!deadline.hasExpired()) {
            read();
            if (text_so_far().contains(text))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(20);
        }
        return false;
    }
    // The exit code once it ended by itself (-1 when killed), or nullopt when it still runs.
    std::optional<int> finish()
    {
        if (process.state() != QProcess::NotRunning &&
            !process.waitForFinished(tool_folder::run_timeout_ms))
            return std::nullopt;
        read();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    QString text_so_far() const { return output + errors; }

private:
    void read()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        errors += QString::fromUtf8(process.readAllStandardError());
    }

    QProcess process;
    QString output;
    QString errors;
};
