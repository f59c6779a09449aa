#pragma once

#include "core/operation.h"

#include <QMap>
#include <QString>
#include <QTextStream>
#include <QVector>

// How `qzvade` shows an operation's progress on standard error: a live bar per phase on a
// terminal, and a summary line when a phase is complete ("Programmed 3436 bytes in 0.83 s
// (4.0 KiB/s)"). It also keeps each phase's figures for the JSON report.
//
// A server writes an image of several sections run by run (erase, write, erase, write), and
// the operation's figures count on over the runs: a phase that comes back continues its first
// showing, one line and one report entry per phase, with the image's bytes.
class ProgressDisplay {
public:
    struct Phase {
        OperationProgress::Phase phase;
        qint64 bytes = 0;
        double seconds = 0; // the time of all its runs
        bool complete = false;
    };

    ProgressDisplay(QTextStream &err, bool live_bar, bool summaries);

    // The bytes a phase reaches once the whole image is done (an erase: the sectors it lies
    // in). Until then a complete run of it may be followed by another: its summary waits for
    // them, or for a phase that comes after them all, or the end.
    void expect(OperationProgress::Phase phase, qint64 bytes);

    // One progress event, `now_ms` on a clock that started with the operation.
    void take(const OperationProgress &event, qint64 now_ms);
    // Time passes without an event: the bar's clock moves on.
    void tick(qint64 now_ms);
    // The run stops listening before the operation ended (interrupted, out of time): a phase
    // still drawn ends there, short of its total.
    void end(qint64 now_ms);

    // One per phase, in the order they first began.
    const QVector<Phase> &phases() const { return done_phases; }

    static QString phase_name(OperationProgress::Phase phase); // "erase", "program", ...
    static QString summary(const Phase &phase);
    // "Programming [#####-----]  12/24 pages  4.0 KiB/s  0:03 left"; a verify the chip does in
    // one step: "Verifying   2.4 s".
    static QString bar(const OperationProgress &progress, double seconds);

private:
    Phase &phase_of(OperationProgress::Phase phase);
    void close_phase(qint64 now_ms, bool complete);
    void print_summary(OperationProgress::Phase phase);
    void print_held();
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
    QMap<OperationProgress::Phase, qint64> expected;
    QVector<OperationProgress::Phase> held; // complete, summary waiting for the image's end
};
