/*
 * Turns a stream of progress events into a redrawn bar and one summary line per phase, and adds up
 * bytes and time for each. An event that starts a phase opens it, later events and clock ticks
 * redraw it, and its last event closes it. Closing either prints the summary or holds it back
 * while more runs are expected. All times passed in must come from the same clock, since durations
 * are differences between them.
 */
#include "cli/progress_display.h"

#include <algorithm>

namespace {

using OpPhase = OperationProgress::Phase;

constexpr qint64 redraw_interval_ms = 100;
constexpr int bar_width = 24;

// There is no default case, so a compiler can warn when a phase is added without its word here.
const char *verb(OpPhase phase)
{
    switch (phase) {
    case OpPhase::Erase:
        return "Erased";
    case OpPhase::Program:
        return "Programmed";
    case OpPhase::Verify:
        return "Verified";
    case OpPhase::Read:
        return "Read";
    case OpPhase::Write:
        return "Wrote";
    case OpPhase::Compare:
        return "Compared";
    }
    return "";
}

const char *doing(OpPhase phase)
{
    switch (phase) {
    case OpPhase::Erase:
        return "Erasing";
    case OpPhase::Program:
        return "Programming";
    case OpPhase::Verify:
        return "Verifying";
    case OpPhase::Read:
        return "Reading";
    case OpPhase::Write:
        return "Writing";
    case OpPhase::Compare:
        return "Comparing";
    }
    return "";
}

const char *unit(OpPhase phase)
{
    switch (phase) {
    case OpPhase::Erase:
    case OpPhase::Compare:
        return "sectors";
    case OpPhase::Program:
        return "pages";
    default:
        return "bytes";
    }
}

double kib_per_second(qint64 bytes, double seconds)
{
    // The floor of one millisecond avoids a division by zero: 4096 bytes in 0 s count as 4000
    // KiB/s.
    return bytes / 1024.0 / std::max(seconds, 0.001);
}

} // namespace

ProgressDisplay::ProgressDisplay(QTextStream &stream, bool bar, bool lines)
    : err(stream), live_bar(bar), summaries(lines)
{
}

QString ProgressDisplay::phase_name(OperationProgress::Phase phase)
{
    // Indexed by the enum's value, so the names must stand in the enum's order.
    static const char *const names[] = {"erase", "program", "verify", "read", "write", "compare"};
    return QLatin1String(names[int(phase)]);
}

QString ProgressDisplay::summary(const Phase &phase)
{
    return QStringLiteral("%1 %2 bytes in %3 s (%4 KiB/s)")
        .arg(QLatin1String(verb(phase.phase)))
        .arg(phase.bytes)
        .arg(phase.seconds, 0, 'f', 2)
        .arg(kib_per_second(phase.bytes, phase.seconds), 0, 'f', 1);
}

QString ProgressDisplay::bar(const OperationProgress &progress, double seconds)
{
    // The chip checks the image in one step and reports only its end: a count would stand
    // at 0 throughout, the time shows that it goes on.
    if (progress.phase == OpPhase::Verify && progress.done == 0)
        return QStringLiteral("%1 %2 s")
            .arg(QLatin1String(doing(progress.phase)), -11)
            .arg(seconds, 0, 'f', 1);
    // Multiplying before dividing keeps the integer result useful: 5 of 7 gives 5 * 24 / 7 = 17
    // cells. The cap keeps the count of dashes from going negative when done exceeds the total; an
    // unknown total leaves the bar empty.
    const int filled =
        progress.total > 0
            ? int(qMin<qint64>(bar_width, progress.done * bar_width / progress.total))
            : 0;
    QString text =
        QStringLiteral("%1 [%2%3] %4/%5 %6")
            .arg(QLatin1String(doing(progress.phase)), -11)
            .arg(QString(filled, QLatin1Char('#')))
            .arg(QString(bar_width - filled, QLatin1Char('-')))
            .arg(progress.done)
            .arg(progress.total > 0 ? QString::number(progress.total) : QStringLiteral("?"))
            .arg(QLatin1String(unit(progress.phase)));
    if (seconds > 0 && progress.bytes > 0)
        text +=
            QStringLiteral("  %1 KiB/s").arg(kib_per_second(progress.bytes, seconds), 0, 'f', 1);
    if (progress.done > 0 && progress.total > progress.done) {
        // Assumes the pace so far holds, rounded to whole seconds: 12 of 36 done after 5 s leaves
        // 5 * 24 / 12 = 10, shown as 0:10. Minutes run on past 59.
        const qint64 left =
            qint64(seconds * (progress.total - progress.done) / progress.done + 0.5);
        text +=
            QStringLiteral("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

void ProgressDisplay::expect(OperationProgress::Phase phase, qint64 bytes)
{
    expected.insert(phase, bytes);
}

// Finds the phase's entry or appends an empty one, which gives the order of first appearance. The
// reference points into the vector, so don't keep it across a call that may append another phase.
ProgressDisplay::Phase &ProgressDisplay::phase_of(OperationProgress::Phase phase)
{
    for (Phase &known : done_phases)
        if (known.phase == phase)
            return known;
    done_phases.append(Phase{phase, 0, 0, false});
    return done_phases.last();
}

void ProgressDisplay::take(const OperationProgress &event, qint64 now_ms)
{
    using Step = OperationProgress::Step;
    if (event.step == Step::Started) {
        open = true;
        phase_start_ms = now_ms;
        // -1 marks the phase as not yet drawn, so its first bar appears without waiting for the
        // redraw interval.
        last_draw_ms = -1;
        phase_of(event.phase).complete = false;
    }
    if (!open)
        return;
    // Must be set before closing, which reads the phase and its bytes from here.
    current = event;
    if (event.ends_phase())
        close_phase(now_ms, event.step == Step::Finished);
    else
        draw(now_ms);
}

void ProgressDisplay::tick(qint64 now_ms)
{
    if (open)
        draw(now_ms);
}

void ProgressDisplay::end(qint64 now_ms)
{
    if (open)
        close_phase(now_ms, false);
    // No further run can follow, so summaries still waiting are printed now.
    print_held();
    err.flush();
}

void ProgressDisplay::draw(qint64 now_ms)
{
    if (!live_bar || (last_draw_ms >= 0 && now_ms - last_draw_ms < redraw_interval_ms))
        return;
    last_draw_ms = now_ms;
    // The carriage return goes back over the old bar, and the escape sequence clears what a longer
    // one left behind.
    err << '\r' << bar(current, (now_ms - phase_start_ms) / 1000.0) << "\x1b[K";
    err.flush();
    bar_shown = true;
}

void ProgressDisplay::close_phase(qint64 now_ms, bool complete)
{
    open = false;
    Phase &phase = phase_of(current.phase);
    // The operation's figures stand for all runs so far; the time adds up over them.
    phase.bytes = current.bytes;
    phase.seconds += (now_ms - phase_start_ms) / 1000.0;
    phase.complete = complete;
    if (bar_shown) {
        err << "\r\x1b[K";
        bar_shown = false;
    }
    if (complete) {
        const auto bytes_left = expected.constFind(phase.phase);
        // With 8192 bytes expected, a run ending at 4096 is held; the next, ending at 8192, prints
        // one line covering both.
        if (bytes_left != expected.constEnd() && phase.bytes < *bytes_left) {
            if (!held.contains(phase.phase))
                held.append(phase.phase);
        } else {
            // A phase that expects nothing comes after the runs: those held are over too.
            if (bytes_left == expected.constEnd())
                print_held();
            held.removeAll(phase.phase);
            print_summary(phase.phase);
        }
    }
    err.flush();
}

void ProgressDisplay::print_summary(OperationProgress::Phase kind)
{
    if (summaries)
        err << summary(phase_of(kind)) << '\n';
}

void ProgressDisplay::print_held()
{
    for (const OperationProgress::Phase kind : std::as_const(held))
        if (phase_of(kind).complete)
            print_summary(kind);
    held.clear();
}
