#pragma once

#include "core/operation.h"

#include <QString>
#include <QTextStream>
#include <QVector>

// How `qzvade` shows an operation's progress on standard error: a live bar per phase on a
// terminal, and a summary line when a phase is complete ("Programmed 3436 bytes in 0.83 s
// (4.0 KiB/s)"). It also keeps each phase's figures for the JSON report.
class ProgressDisplay {
public:
    struct Phase {
        OperationProgress::Phase phase;
        qint64 bytes = 0;
        double seconds = 0;
        bool complete = false;
    };

    ProgressDisplay(QTextStream &err, bool live_bar, bool summaries);

    // One progress event, `now_ms` on a clock that started with the operation.
    void take(const OperationProgress &event, qint64 now_ms);
    // Time passes without an event: the bar's clock moves on.
    void tick(qint64 now_ms);
    // The run stops listening before the operation ended (interrupted, out of time): a phase
    // still drawn ends there, short of its total.
    void end(qint64 now_ms);

    const QVector<Phase> &phases() const { return done_phases; }

    static QString phase_name(OperationProgress::Phase phase); // "erase", "program", ...
    static QString summary(const Phase &phase);
    // "Programming [#####-----]  12/24 pages  4.0 KiB/s  0:03 left"; a verify the chip does in
    // one step: "Verifying   2.4 s".
    static QString bar(const OperationProgress &progress, double seconds);

private:
    void close_phase(qint64 now_ms, bool complete);
    void draw(qint64 now_ms);

    QTextStream &err;
    bool live_bar;
    bool summaries;
    bool open = false;
    OperationProgress current;
    qint64 phase_start_ms = 0;
    qint64 last_draw_ms = -1;
    bool bar_shown = false;
    QVector<Phase> done_phases;
};
