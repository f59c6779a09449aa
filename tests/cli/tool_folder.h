// The harness of the tests that run qzvade as a real process against the real stand-in: a
// folder with a copy of the tool and the stand-in beside it, and a look at the servers alive.
#pragma once

#include "platform/process_kill.h"
#include "support/sim_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#ifdef Q_OS_WIN
#include <QDirIterator>
#else
#include "support/started_servers.h"

#include <unistd.h>
#endif

namespace tool_folder {

inline constexpr int run_timeout_ms = 60000;

#ifdef Q_OS_WIN
inline const QString program_suffix = QStringLiteral(".exe");

// Debug servers still alive (in the test's own Wine or Windows session).
inline std::vector<int> live_servers()
{
    std::vector<int> servers;
    for (const auto &entry : platform::process_snapshot::take())
        if (platform::process_snapshot::names_match(entry, "openocd"))
            servers.push_back(int(entry.pid));
    return servers;
}

// The child of `parent` named openocd.
inline int server_child_of(qint64 parent)
{
    for (const auto &entry : platform::process_snapshot::take())
        if (qint64(entry.parent_pid) == parent &&
            platform::process_snapshot::names_match(entry, "openocd"))
            return int(entry.pid);
    return 0;
}

// A shortcut is no folder link on Windows: the stand-in's folder is copied whole.
inline bool copy_folder(const QString &from, const QString &to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}
#else
inline const QString program_suffix;

// Debug servers this test started that are still alive.
inline std::vector<int> live_servers()
{
    return started_servers::live();
}

// The children of `parent` named openocd.
inline int server_child_of(qint64 parent)
{
    for (const int pid : live_servers()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == parent)
            return pid;
    }
    return 0;
}
#endif

// An application folder with a copy of qzvade, the stand-in beside it, a chip of its own
// and files for the command lines to name.
class ToolFolder {
public:
    ToolFolder()
    {
        ready = dir.isValid() &&
                QFile::copy(QStringLiteral(QZ_QZVADE_PROGRAM),
                            dir.filePath("qzvade" + program_suffix)) &&
#ifdef Q_OS_WIN
                copy_folder(QStringLiteral(QZ_OPENOCD_FOLDER), dir.filePath("openocd"));
#else
                QFile::link(QStringLiteral(QZ_OPENOCD_FOLDER), dir.filePath("openocd"));
#endif
        write("fw.bin", pattern(300));
        write("big.bin", pattern(16 * 1024));
        write("data.bin", QByteArray("\x11\x22\x33\x44", 4));
        write("quits", "#!/bin/sh\necho 'Info : starting'\nexit 1\n");
#ifdef Q_OS_WIN
        // The same server that says one line and ends, as Windows runs it.
        write("quits.cmd", "@echo Info : starting\r\n@exit /b 1\r\n");
#endif
        QFile::setPermissions(dir.filePath("quits"), QFile::ReadOwner | QFile::ExeOwner);
        write("crashes", "#!/bin/sh\necho 'Info : starting'\nkill -SEGV $$\n");
        QFile::setPermissions(dir.filePath("crashes"), QFile::ReadOwner | QFile::ExeOwner);
    }

    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + 3) & 0xff);
        return bytes;
    }
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    void write_settings(const QString &driver, const QString &speed,
                        const QString &connect = QStringLiteral("normal"))
    {
        QSettings settings(dir.filePath("QZ-Vade32.ini"), QSettings::IniFormat);
        settings.setValue("config/driver", driver);
        settings.setValue("config/speed", speed);
        settings.setValue("config/connect", connect);
    }

    // A command line with "@name" standing for the full path of a file of the folder.
    QStringList paths_in(const QStringList &arguments) const
    {
        QStringList args;
        for (const QString &argument : arguments)
            args.append(argument.startsWith('@') ? dir.filePath(argument.mid(1)) : argument);
        return args;
    }
    // qzvade's environment here: the folder's chip, its production record in the folder rather
    // than the user's data folder, and `switches` ("NAME=VALUE"; "NAME=@name" names a file of
    // the folder).
    QProcessEnvironment environment(const QStringList &switches) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZSIM_STATE", state.path());
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.remove("QZ_RECORD");
        for (const QString &pair : switches)
            env.insert(pair.section('=', 0, 0), paths_in({pair.section('=', 1)}).first());
        return env;
    }
    // Starts qzvade in the folder, its output left to `process`.
    void start(QProcess &process, const QStringList &arguments, const QStringList &switches)
    {
        process.setProcessEnvironment(environment(switches));
        process.setWorkingDirectory(dir.path());
        process.start(dir.filePath("qzvade" + program_suffix), paths_in(arguments));
        process.waitForStarted();
    }

    struct Outcome {
        int code = -1;
        QString output; // stdout, then stderr
    };

    // Runs qzvade in the folder with `arguments` ("@name" stands for the full path of a file
    // of the folder); when its output shows `cue`, does `act` to it (its pid given). With
    // `own_session`, the tool leads a session and process group of its own, as a shell's
    // foreground job does, so that `act` can signal the whole group as a terminal would.
    Outcome run(const QStringList &arguments, const QStringList &switches,
                const QString &cue = QString(), const std::function<void(qint64)> &act = {},
                bool own_session = false)
    {
        QStringList args;
        if (own_session)
            args.append(dir.filePath("qzvade"));
        args += paths_in(arguments);
        QProcess tool;
        tool.setProcessEnvironment(environment(switches));
        tool.setWorkingDirectory(dir.path());
        // setsid execs the tool in place (a child is never a group leader), so the pid stays.
        tool.start(own_session ? QStringLiteral("setsid") : dir.filePath("qzvade" + program_suffix),
                   args);
        QByteArray seen;
        bool acted = cue.isEmpty();
        Outcome outcome;
        if (!tool.waitForStarted())
            return outcome;
        QDeadlineTimer deadline(run_timeout_ms);
        while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            tool.waitForReadyRead(20);
            // What the test serves the tool meanwhile (a server of its own) has its turn.
            QCoreApplication::processEvents();
            seen += tool.readAllStandardError();
            if (!acted && seen.contains(cue.toUtf8())) {
                act(tool.processId());
                acted = true;
            }
        }
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
            return outcome;
        }
        seen += tool.readAllStandardError();
        outcome.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        outcome.output = QString::fromUtf8(tool.readAllStandardOutput() + seen);
        return outcome;
    }

    bool ready = false;
    QTemporaryDir dir;
    SimStateFile state;
};

} // namespace tool_folder
