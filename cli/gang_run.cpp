/*
 * Runs one command on several probes at once and merges what they report. start() has plan() make
 * a Member for each probe, with its own ToolRun, port and in-memory stdout and stderr, and then
 * starts them all. Signals from the runs update the Members, which a timer turns into a live block
 * of status lines or into log lines prefixed with the serial. When the last run has finished, the
 * outcome is printed and the highest exit code is emitted. If planning fails, no run is started
 * and the refusal's code is emitted instead.
 */
#include "cli/gang_run.h"

#include "cli/probe_list.h"
#include "settings/probe_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr int redraw_interval_ms = 100;

// The longest text, "NO CONNECTION", has 13 characters, the width that print_outcome() pads this
// column to.
QString result_text(const ToolRun &run)
{
    // Asked before the exit code, so a skipped run reads "skipped" instead of "ok".
    if (run.skipped())
        return QStringLiteral("skipped");
    switch (run.exit_code()) {
    case ToolRun::Succeeded:
        return QStringLiteral("ok");
    case ToolRun::Failed:
        return QStringLiteral("FAILED");
    case ToolRun::UsageOrFileError:
        return QStringLiteral("FILE ERROR");
    case ToolRun::NoConnection:
        return QStringLiteral("NO CONNECTION");
    case ToolRun::ConnectionLost:
        return QStringLiteral("LOST");
    case ToolRun::RecordNotWritten:
        return QStringLiteral("NOT RECORDED");
    default:
        return QStringLiteral("INTERRUPTED");
    }
}

} // namespace

// One probe of the gang: its run, and the run's stdout and stderr held apart from the others'.
struct GangRun::Member {
    QString serial;
    // The order of the fields matters. The strings precede the streams that write into them, and
    // `run`, which is given those streams, comes after both: members are destroyed in reverse
    // order, so the run goes first.
    QString out_text;
    QString err_text;
    QTextStream out{&out_text};
    QTextStream err{&err_text};
    std::unique_ptr<ToolRun> run;
    int err_forwarded = 0; // characters of err_text already shown
    OperationProgress last;
    bool has_progress = false;
    // A reading of the gang's clock, not a time of day; status_line() subtracts it to get the
    // phase's age.
    qint64 phase_start_ms = 0;
    bool done = false;
};

// The live block needs a terminal and no --quiet. In the other cases show_progress() forwards log
// lines or, when quiet, shows nothing.
GangRun::GangRun(const cli::Invocation &what, QTextStream &stdout_stream,
                 QTextStream &stderr_stream, bool terminal)
    : invocation(what), out(stdout_stream), err(stderr_stream), live_lines(terminal && !what.quiet)
{
    redraw.setInterval(redraw_interval_ms);
    connect(&redraw, &QTimer::timeout, this, &GangRun::show_progress);
}

// Defined here because destroying the members needs the complete Member type, which only this file
// has.
GangRun::~GangRun() = default;

// The numeric order of the exit codes decides which outcome stands for the gang: 0, 3 and 1 give
// 3. An empty list gives 0, since max_element() would return an iterator that must not be
// dereferenced.
int GangRun::gang_exit_code(const std::vector<int> &codes)
{
    return codes.empty() ? 0 : *std::max_element(codes.begin(), codes.end());
}

// An empty result means failure, with the refusal and its code filled in. One unacceptable serial
// empties the whole list, so the gang does not start on a part of the probes.
std::vector<GangRun::Probe> GangRun::discovered_probes(QString *refusal, int *refusal_code)
{
    std::vector<Probe> probes;
    for (const platform::UsbProbe &probe : probe_discovery::attached_probes()) {
        // A probe without a serial cannot be named to its run, so it is passed over.
        if (probe.serial.empty())
            continue;
        const QString serial = QString::fromStdString(probe.serial);
        // A serial is read from the device: the same rule as for --serial keeps it one word.
        if (!is_plain_serial(serial)) {
            *refusal =
                QStringLiteral("the probe at USB %1 reports the serial number \"%2\", "
                               "which is not letters, digits, \".\", \"_\", \":\", "
                               "\"+\", \"-\"; nothing was started (name the other "
                               "probes with --serial)")
                    .arg(QString::fromStdString(probe.bus_path), probe_list::escaped(probe.serial));
            *refusal_code = ToolRun::UsageOrFileError;
            return {};
        }
        probes.push_back({serial, QString::fromStdString(probe.driver)});
    }
    if (probes.empty()) {
        *refusal = QStringLiteral("no debug probe with a serial number is attached");
        *refusal_code = ToolRun::NoConnection;
    }
    return probes;
}

// Creates the members without starting any, so that a refusal leaves no run half begun. Returns
// false with the refusal and its exit code set.
bool GangRun::plan(QString *refusal, int *refusal_code)
{
    std::vector<Probe> probes;
    if (invocation.all_probes) {
        probes = discovered_probes(refusal, refusal_code);
        if (probes.empty())
            return false;
    } else {
        for (const QString &serial : invocation.serials)
            probes.push_back({serial, QString()});
    }
    *refusal_code = ToolRun::UsageOrFileError;
    // Computed in 32 bits so that the sum cannot wrap at 16. The last port used is port + count -
    // 1: from 65534, two probes end at 65535 and fit, while three would need 65536 and are
    // refused.
    if (quint32(invocation.port) + quint32(probes.size()) - 1 > 65535) {
        *refusal = QStringLiteral("--port leaves no room for a port per probe");
        return false;
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        auto member = std::make_unique<Member>();
        member->serial = probes[i].serial;
        // Each run gets a copy of the command line narrowed to one probe. With --port 5000 the
        // probes get 5000, 5001 and so on; the range check above keeps the cast from losing bits.
        cli::Invocation own = invocation;
        own.serials = QStringList{probes[i].serial};
        own.all_probes = false;
        own.port = quint16(invocation.port + i);
        // A driver named by the user wins. Otherwise the discovered one is used, which exists only
        // when the probes were found by discovery.
        if (!own.driver && !probes[i].driver.isEmpty())
            own.driver = probes[i].driver;
        // Keeps the runs from writing to the same file: "dump.bin" becomes "dump.bin.A1" for the
        // probe A1.
        if (!own.output.isEmpty())
            own.output += QLatin1Char('.') + probes[i].serial;
        member->run = std::make_unique<ToolRun>(own, member->out, member->err,
                                                ToolRun::Display{false, false});
        // Stays valid after the move below: moving a unique_ptr, or growing the vector, leaves the
        // Member itself where it is.
        Member *raw = member.get();
        connect(raw->run.get(), &ToolRun::progressed, this,
                [this, raw](const OperationProgress &step) {
                    if (step.step == OperationProgress::Step::Started)
                        raw->phase_start_ms = clock.elapsed();
                    raw->last = step;
                    raw->has_progress = true;
                });
        // `done` is set first because member_finished() redraws at once and must find the result,
        // not the progress bar.
        connect(raw->run.get(), &ToolRun::finished, this, [this, raw] {
            raw->done = true;
            member_finished();
        });
        members.push_back(std::move(member));
    }
    return true;
}

void GangRun::start()
{
    // Started before any run, since the progress handlers read it.
    clock.start();
    QString refusal;
    int refusal_code = ToolRun::UsageOrFileError;
    if (!plan(&refusal, &refusal_code)) {
        err << "qzvade: " << refusal << '\n';
        err.flush();
        if (invocation.json)
            out << ToolRun::json_report(invocation.command_name, refusal_code, refusal) << '\n';
        out.flush();
        // Queued, so that finished() is delivered from the event loop after start() has returned,
        // not in the middle of the caller's call.
        QMetaObject::invokeMethod(
            this, [this, refusal_code] { emit finished(refusal_code); }, Qt::QueuedConnection);
        return;
    }
    // Set to the full count before the first run starts. Counting up in the loop would let a run
    // that finishes at once bring the count to zero and end the gang early.
    running = int(members.size());
    redraw.start();
    for (const auto &member : members)
        member->run->start();
}

// Does not end the gang itself: that still waits until each interrupted run has reported that it
// finished.
void GangRun::interrupt()
{
    for (const auto &member : members)
        if (!member->done)
            member->run->interrupt();
}

void GangRun::member_finished()
{
    // Done for each member that ends, the last included, so its final status or remaining log is
    // shown before the outcome is printed.
    show_progress();
    if (--running > 0)
        return;
    redraw.stop();
    print_outcome();
    std::vector<int> codes;
    for (const auto &member : members)
        codes.push_back(member->run->exit_code());
    emit finished(gang_exit_code(codes));
}

// Chooses by stage: the result with its message once done, "connecting" before the first progress
// step, and the bar in between. The bar takes seconds, so 2500 ms are passed as 2.5.
QString GangRun::status_line(const Member &member) const
{
    if (member.done) {
        const QString message = member.run->message();
        return result_text(*member.run) +
               (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
    }
    if (!member.has_progress)
        return QStringLiteral("connecting");
    return ProgressDisplay::bar(member.last, (clock.elapsed() - member.phase_start_ms) / 1000.0);
}

void GangRun::show_progress()
{
    if (!live_lines) {
        if (!invocation.quiet)
            for (const auto &member : members)
                forward_log(*member);
        return;
    }
    // Back to the first line of the block, then each probe's line drawn over its old one.
    if (lines_drawn > 0)
        err << "\x1b[" << lines_drawn << 'A';
    // Measured over all the serials, so that the status texts line up in one column.
    int width = 0;
    for (const auto &member : members)
        width = qMax(width, member->serial.size());
    // Each line starts at the left edge, and the escape sequence ESC [ K clears what a longer
    // earlier text left behind. The cursor ends one line below the block, which is why the next
    // call moves up by lines_drawn.
    for (const auto &member : members)
        err << '\r' << member->serial.leftJustified(width) << "  " << status_line(*member)
            << "\x1b[K\n";
    lines_drawn = int(members.size());
    err.flush();
}

// The complete lines a probe's run wrote to its stderr since the last call, prefixed with its
// serial.
void GangRun::forward_log(Member &member)
{
    member.err.flush();
    // `end` is the index of the last character to show, -1 if there is no newline yet. With
    // "ab\ncd" it is 2: "ab" is shown, err_forwarded becomes 3 and "cd" waits for its newline.
    // Once the run is done, `end` becomes 4 and "cd" goes out unterminated.
    int end = member.err_text.lastIndexOf(QLatin1Char('\n'));
    if (member.done)
        end = member.err_text.size() - 1;
    // Nothing new is complete; this also covers the -1 above.
    if (end < member.err_forwarded)
        return;
    const QString fresh = member.err_text.mid(member.err_forwarded, end + 1 - member.err_forwarded);
    member.err_forwarded = end + 1;
    for (const QString &line : fresh.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        err << member.serial << ": " << line << '\n';
    err.flush();
}

// Called once, after the last run has finished, so exit codes, messages and byte counts are final.
void GangRun::print_outcome()
{
    if (invocation.json) {
        // One array holds every probe's report with its serial added. The text collected from the
        // runs' stdout and the table below are left out, so that stdout is a single JSON document.
        QJsonArray reports;
        for (const auto &member : members) {
            QJsonObject report = member->run->report_object();
            report.insert(QStringLiteral("serial"), member->serial);
            reports.append(report);
        }
        out << QJsonDocument(reports).toJson(QJsonDocument::Compact) << '\n';
        out.flush();
        return;
    }
    // What each probe's run had for stdout (a dump, option fields), line by line with its serial.
    for (const auto &member : members) {
        member->out.flush();
        for (const QString &line : member->out_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << member->serial << ": " << line << '\n';
    }
    // Starts from the heading's own 6 characters, so short serials do not pull the columns out
    // from under it.
    int width = QStringLiteral("serial").size();
    for (const auto &member : members)
        width = qMax(width, member->serial.size());
    out << QStringLiteral("serial").leftJustified(width)
        << "  result         bytes  seconds  message\n";
    for (const auto &member : members) {
        const ToolRun &run = *member->run;
        // The widths 13, 7 and 9 match the spacing of the heading: the numbers are right-aligned
        // and end under the last letter of "bytes" and "seconds".
        out << member->serial.leftJustified(width) << "  " << result_text(run).leftJustified(13)
            << QStringLiteral("%1").arg(run.bytes(), 7)
            << QStringLiteral("%1").arg(run.seconds(), 9, 'f', 2) << "  " << run.message() << '\n';
    }
    out.flush();
}
