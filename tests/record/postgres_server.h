// A PostgreSQL server of the test's own, from Debian's packages: a data folder and a socket
// folder in a temporary folder, listening on 127.0.0.1 (the test runs in a network namespace
// of its own), run as the "postgres" user when the test runs as root, as the server demands.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

// The constructor does all the work: it finds the tools, picks the user, creates the data folder
// and starts the server. A failed step leaves ready() false and its cause in why_not(), so callers
// ask ready() first and skip the test otherwise. The destructor body shuts the server down before
// the members go, and with them the temporary folder.
class PostgresServer {
public:
    // `durable`: the server syncs its writes as a production one does (a benchmark's figures).
    explicit PostgresServer(int port, bool durable = false)
        : tcp_port(port), durable_writes(durable)
    {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The loop does not stop at the first hit, so the last folder in name order that holds
        // initdb is used: with 15 and 17 installed, 17.
        for (const QString &version : versions)
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)))
                bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(version);
        if (bin.isEmpty()) {
            reason = QStringLiteral("PostgreSQL's server is not installed (package postgresql)");
            return;
        }
        if (::geteuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user) {
                reason = QStringLiteral("no \"postgres\" user to run the server as");
                return;
            }
            // QTemporaryDir gives access to its owner only, and that is root here; without the
            // change of owner the "postgres" user could not create the data folder inside.
            if (::chown(QFile::encodeName(base.path()).constData(), user->pw_uid, user->pw_gid) !=
                0) {
                reason = QStringLiteral("cannot hand the data folder to \"postgres\"");
                return;
            }
            // Set only once the folder has been handed over; from here on run() starts the tools
            // through runuser.
            as_postgres = true;
        }
        // "qz" becomes the database's superuser, the name url() connects with, and trust means
        // that no password is asked for.
        if (!run(QStringLiteral("initdb"),
                 {"-D", data(), "-U", "qz", "--auth=trust", "-E", "UTF8", "--no-sync"})) {
            reason = QStringLiteral("initdb failed: ") + last_output;
            return;
        }
        QDir().mkpath(socket_folder());
        // initdb made the data folder as "postgres", but this one was made by root and needs its
        // own change of owner. run_plain() keeps root's rights, which chown needs and run() would
        // give up.
        if (as_postgres)
            run_plain(QStringLiteral("chown"), {"postgres", socket_folder()});
        prepared = start();
        if (!prepared)
            reason = QStringLiteral("the server did not start: ") + last_output;
    }
    ~PostgresServer()
    {
        // A stopped postmaster cannot act on a request to shut down, so it has to be continued
        // before stop().
        if (stalled)
            resume();
        if (running)
            stop();
    }

    bool ready() const { return prepared; }
    QString why_not() const { return reason; }
    QString url() const
    {
        return QStringLiteral("postgresql://qz@127.0.0.1:%1/postgres").arg(tcp_port);
    }

    // Also brings the server back after stop(), with the same data and port, so a url() taken
    // earlier stays valid. pg_ctl waits up to 60 seconds for the server to be ready.
    bool start()
    {
        running = run(QStringLiteral("pg_ctl"),
                      {"-D", data(), "-l", base.filePath("server.log"), "-w", "-t", "60", "-o",
                       QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=%3")
                           .arg(socket_folder())
                           .arg(tcp_port)
                           .arg(durable_writes ? "on" : "off"),
                       "start"});
        return running;
    }
    // Fast mode breaks off open sessions instead of waiting for clients to leave. If it fails,
    // `running` stays true and the destructor tries again.
    bool stop()
    {
        running = !run(QStringLiteral("pg_ctl"), {"-D", data(), "-m", "fast", "-w", "stop"});
        return !running;
    }

    // Every process of the server stops (SIGSTOP) as a machine that hangs does: connections
    // stay open, nothing answers. resume() lets them go on (SIGCONT).
    bool stall()
    {
        stalled = signal_all(SIGSTOP);
        return stalled;
    }
    bool resume()
    {
        stalled = !signal_all(SIGCONT);
        return !stalled;
    }

private:
    // The postmaster first, so that it starts no process meanwhile, then its children.
    bool signal_all(int signal)
    {
        QFile pid_file(data() + QStringLiteral("/postmaster.pid"));
        if (!pid_file.open(QIODevice::ReadOnly))
            return false;
        const pid_t postmaster = pid_t(pid_file.readLine().trimmed().toInt());
        // An unreadable number becomes 0, and kill() takes 0 for the caller's own process group
        // and -1 for every process it may reach, so neither may get through.
        if (postmaster <= 0 || ::kill(postmaster, signal) != 0)
            return false;
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // Processes may end between the listing and this open; they are passed over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The program name stands in brackets and may itself hold blanks or brackets, so
            // fields are counted from behind the last ")". From "812 (postgres) S 800 ..." that
            // leaves "S 800 ...", whose field 1 is the parent's process id, 800.
            if (line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toInt() == postmaster)
                ::kill(pid_t(entry.toInt()), signal);
        }
        return true;
    }

    QString data() const { return base.filePath(QStringLiteral("data")); }
    QString socket_folder() const { return base.filePath(QStringLiteral("socket")); }

    bool run(const QString &tool, const QStringList &arguments)
    {
        // The "--" ends runuser's own options, so that "-D" and the like reach the tool.
        if (as_postgres)
            return run_plain(QStringLiteral("runuser"),
                             QStringList{"-u", "postgres", "--", bin + tool} + arguments);
        return run_plain(bin + tool, arguments);
    }
    bool run_plain(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The caller's current folder may be closed to "postgres"; this one belongs to it.
        process.setWorkingDirectory(base.path());
        process.start(program, arguments);
        // Longer than the 60 seconds pg_ctl is given, so that its own timeout and message come
        // first.
        const bool ended = process.waitForFinished(120000);
        last_output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    int tcp_port;
    bool durable_writes;
    QTemporaryDir base;
    QString bin;
    QString reason;
    // Both output channels of the latest command; each run overwrites it, so it is copied into
    // `reason` at once.
    QString last_output;
    bool as_postgres = false;
    bool prepared = false;
    bool running = false;
    bool stalled = false;
};
