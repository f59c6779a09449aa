#pragma once

#include "cli/command_line.h"
#include "cli/running_command.h"
#include "cli/tool_run.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <vector>

// One command on several probes at once: a run of its own per probe (its own server, telnet
// ports counting up from --port), all in one event loop. A probe that fails leaves the others
// running. It shows one progress line per probe on a terminal, else each probe's log lines
// prefixed with its serial, and at the end a table (or, with --json, an array of reports).
class GangRun : public RunningCommand {
    Q_OBJECT

public:
    struct Probe {
        QString serial;
        QString driver; // empty: the one of the command line or the settings file
    };

    GangRun(const cli::Invocation &invocation, QTextStream &out, QTextStream &err, bool terminal);
    ~GangRun() override;

    void start() override;
    // SIGINT or SIGTERM: every server ends, and so does the gang.
    void interrupt() override;

    // 0 when every probe succeeded, else the highest of their codes.
    static int gang_exit_code(const std::vector<int> &codes);

    // The probes of --all-probes, or a reason why there are none to run on and its exit code:
    // none attached (could not connect), or one whose serial cannot be passed on (usage).
    static std::vector<Probe> discovered_probes(QString *refusal, int *refusal_code);

private:
    struct Member;

    bool plan(QString *refusal, int *refusal_code);
    void member_finished();
    void show_progress();
    void forward_log(Member &member);
    void print_outcome();
    QString status_line(const Member &member) const;

    cli::Invocation invocation;
    QTextStream &out;
    QTextStream &err;
    bool live_lines;
    std::vector<std::unique_ptr<Member>> members;
    QElapsedTimer clock;
    QTimer redraw;
    int lines_drawn = 0;
    int running = 0;
};
