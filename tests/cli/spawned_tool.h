// Runs qzvade as a child of the test with its standard output wherever the test says (a file,
// /dev/full, a closed descriptor) and reports, besides its exit code and output, the most
// memory it ever held (from the kernel's accounting of the child, not a sample).
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace spawned {

// The most memory a run of qzvade may hold whatever it is fed: its code and libraries, a
// capped line, a capped reply. Under AddressSanitizer, freed memory waits in a quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr long bounded_rss_kib = 640 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long bounded_rss_kib = 640 * 1024;
#else
constexpr long bounded_rss_kib = 96 * 1024;
#endif
#else
constexpr long bounded_rss_kib = 96 * 1024;
#endif

struct Run {
    QString program;
    QStringList arguments;
    QString working_directory;
    QStringList environment; // NAME=VALUE added to the test's own
    QString stdout_path;     // where standard output goes; empty: a file beside stderr's
    bool close_stdout = false;
};

struct Outcome {
    int code = -1; // -1: killed by a signal or by the timeout
    QByteArray out;
    QString err;
    long max_rss_kib = 0;
};

class Child {
public:
    // Standard error (and standard output unless the run names a place) go to files in
    // `scratch`.
    bool start(const Run &run, const QString &scratch)
    {
        err_path = scratch + "/stderr";
        out_path = run.stdout_path.isEmpty() ? scratch + "/stdout" : QString();
        std::vector<std::string> words{QFile::encodeName(run.program).toStdString()};
        for (const QString &argument : run.arguments)
            words.push_back(QFile::encodeName(argument).toStdString());
        std::vector<std::string> variables;
        for (char **variable = environ; *variable; ++variable)
            variables.emplace_back(*variable);
        for (const QString &variable : run.environment)
            variables.push_back(variable.toStdString());
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string folder = QFile::encodeName(run.working_directory).toStdString();
        const std::string out_file =
            QFile::encodeName(out_path.isEmpty() ? run.stdout_path : out_path).toStdString();
        const std::string err_file = QFile::encodeName(err_path).toStdString();
        const bool close_stdout = run.close_stdout;

        pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out =
                close_stdout ? -1 : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || (!close_stdout && out < 0) ||
                (!folder.empty() && ::chdir(folder.c_str()) != 0))
                ::_exit(126);
            ::dup2(err, 2);
            if (close_stdout)
                ::close(1);
            else
                ::dup2(out, 1);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return true;
    }

    // True once the child has ended; its outcome is then in `outcome`.
    bool poll()
    {
        if (ended)
            return true;
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done != pid)
            return false;
        ended = true;
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.max_rss_kib = usage.ru_maxrss;
        QFile err(err_path);
        if (err.open(QIODevice::ReadOnly))
            outcome.err = QString::fromUtf8(err.readAll());
        QFile out(out_path);
        if (!out_path.isEmpty() && out.open(QIODevice::ReadOnly))
            outcome.out = out.readAll();
        return true;
    }

    // Waits for the end; a child still running after `timeout_ms` is killed (code -1).
    Outcome wait(int timeout_ms)
    {
        QDeadlineTimer deadline(timeout_ms);
        while (!poll()) {
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                while (!poll())
                    QThread::msleep(10);
                outcome.code = -1;
                break;
            }
            QThread::msleep(20);
        }
        return outcome;
    }

    pid_t pid = -1;
    Outcome outcome;

private:
    QString err_path;
    QString out_path;
    bool ended = false;
};

inline Outcome run(const Run &what, const QString &scratch, int timeout_ms = 60000)
{
    Child child;
    if (!child.start(what, scratch))
        return {};
    return child.wait(timeout_ms);
}

} // namespace spawned
