// qzvade auto FILE: automatic mode, a loop of its own per probe.
#include "cli/commands/auto_command.h"

#include "cli/command_line.h"
#include "cli/commands/shared_options.h"
#include "cli/gang_run.h"
#include "cli/image_check.h"
#include "cli/option_settings.h"
#include "cli/tool_run.h"
#include "record/production_record.h"
#include "server/openocd_launch.h"
#include "settings/debugger_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Runs the unattended programming of boards, one independent loop per probe, until the loops end
// or the user interrupts. start() has prepare() check the inputs and build a Loop for each probe,
// then sets the runs going; from there the work is driven by signals from each Session and
// AutoRun. Those signals print boards, collect them for the JSON report or redraw the live block,
// and loop_finished() counts the loops down and turns their endings into one exit code. The loops
// share the production record, the two output streams and the count of live lines on the terminal.
// The command-line side at the end reads the arguments into an Invocation, from which the table
// row creates the AutoCommand.
constexpr int redraw_interval_ms = 100;

// The order matters: a name's index here is also its place in words[] and its bit in words_seen in
// read_options_after(), which hands the three to OptionBytes in this same order.
const QStringList word_names{QStringLiteral("FLASH_OPTR"), QStringLiteral("FLASH_SDKR"),
                             QStringLiteral("FLASH_WRPR")};

} // namespace

// Full words from the file, when given, replace what the chip holds; otherwise the chip's own
// values are the base. The FIELD=VALUE settings go on top in both cases, so they win over a full
// word wherever they stand in the file.
OptionBytes OptionsAfter::apply(const OptionBytes &chip) const
{
    QString error;
    return option_settings::apply(words.value_or(chip), settings, &error);
}

// Works from the reset values because it is asked before any chip has been read. prepare() uses
// the answer to demand --allow-protect up front, rather than once boards are running.
bool OptionsAfter::raises_protection() const
{
    return option_settings::protection_change(option_bytes_reset, apply(option_bytes_reset)) ==
           option_settings::Protection::Raised;
}

// Reads a file of FIELD=VALUE lines, full register words, or both. On failure it returns nothing
// and sets *error to a text with the path, and with the line number where a single line is to
// blame; on success *error is left alone.
std::optional<OptionsAfter> read_options_after(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    OptionsAfter options;
    quint32 words[3] = {0, 0, 0};
    // One bit per word name: 1, 2 and 4. A word given twice sets the same bit again and its last
    // value stands.
    int words_seen = 0;
    int number = 0;
    while (!file.atEnd()) {
        // Counted before blank and comment lines are skipped, so that the number in a message
        // matches the line in the file.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("%1 line %2: ").arg(path).arg(number);
        const int equals = line.indexOf(QLatin1Char('='));
        // For a line without '=', equals is -1 and left(-1) gives the whole line, so a bare
        // FLASH_OPTR would be found here; the equals > 0 test below is what sends it on to the
        // settings parser instead.
        const int word = word_names.indexOf(line.left(equals).trimmed());
        if (equals > 0 && word >= 0) {
            const auto value = cli::parse_number(line.mid(equals + 1));
            if (!value) {
                *error = where + QStringLiteral("%1 takes a 32-bit number").arg(word_names[word]);
                return std::nullopt;
            }
            words[word] = *value;
            words_seen |= 1 << word;
            continue;
        }
        QString why;
        // Parsed here only to refuse a bad line early, with its number. The text itself is kept,
        // and apply() works from it for each chip.
        if (!option_settings::parse(line, &why)) {
            *error = where + why;
            return std::nullopt;
        }
        options.settings.append(line);
    }
    // 7 is 1 + 2 + 4, the three words together. FLASH_OPTR and FLASH_WRPR alone give 5 and are
    // refused, since a base of full words would have no value for the third.
    if (words_seen != 0 && words_seen != 7) {
        *error = path + QStringLiteral(": give all three of FLASH_OPTR, FLASH_SDKR and "
                                       "FLASH_WRPR, or none");
        return std::nullopt;
    }
    if (words_seen == 7)
        options.words = OptionBytes{words[0], words[1], words[2]};
    // A file with nothing but blanks and comments is refused, as it would otherwise ask for a
    // write that changes nothing.
    if (!options.words && options.settings.isEmpty()) {
        *error = path + QStringLiteral(": no option bytes in it");
        return std::nullopt;
    }
    return options;
}

// One probe's loop: its session, its automatic run and how it ended.
struct AutoCommand::Loop {
    QString serial; // empty: the one probe, not named
    // Declared before run, which is given a reference to it: members are destroyed in reverse
    // order, so the run goes first and its session is still there.
    Session session;
    std::unique_ptr<AutoRun> run;
    // Set at the first connection and not cleared. It separates a lost connection from one that
    // was never made when the exit code is chosen.
    bool connected_once = false;
    bool done = false;
    // Set once any board's record gave an error, and it stays set whatever later boards do; it
    // matters only if the loop otherwise succeeded.
    bool record_lost = false;
    AutoRun::Ending ending = AutoRun::Ending::Completed;
    QString message;
    QString label() const { return serial.isEmpty() ? QStringLiteral("probe") : serial; }
};

// The live block needs a terminal, as it is drawn with escape sequences, and gives way to --quiet.
// With live_lines off, show() returns at once and progress goes to err as plain log lines.
AutoCommand::AutoCommand(const cli::Invocation &what, QTextStream &stdout_stream,
                         QTextStream &stderr_stream, bool terminal)
    : invocation(what), out(stdout_stream), err(stderr_stream), live_lines(terminal && !what.quiet)
{
    redraw.setInterval(redraw_interval_ms);
    connect(&redraw, &QTimer::timeout, this, &AutoCommand::show);
}

// Covers a command destroyed while loops are still at work. A loop that finished has had its
// session ended in loop_finished() already, so this can be the second call for it.
AutoCommand::~AutoCommand()
{
    for (const auto &loop : loops)
        loop->session.end_and_wait();
}

// Reports a run that did not begin: text on err, and with --json a report on out as well, so a
// script reading the output still gets an object.
void AutoCommand::refuse(int code, const QString &message)
{
    err << "qzvade: " << message << '\n';
    err.flush();
    if (invocation.json) {
        out << ToolRun::json_report(QStringLiteral("auto"), code, message) << '\n';
        out.flush();
    }
    // Queued, so finished() is emitted from the event loop after start() has returned and not from
    // inside the caller's call to it.
    QMetaObject::invokeMethod(
        this, [this, code] { emit finished(code); }, Qt::QueuedConnection);
}

// Makes the checks first and builds loops only after the last of them, so a refusal leaves no loop
// behind. *code is set ahead of each group of checks to the code a failure in that group should
// give; a new check must go under the right one.
bool AutoCommand::prepare(QString *refusal, int *code)
{
    *code = ToolRun::UsageOrFileError;
    const QFileInfo image(invocation.file);
    // Opening a temporary QFile tests that the image can really be read; it closes again at the
    // end of the expression.
    if (!image.isFile() || !QFile(invocation.file).open(QIODevice::ReadOnly)) {
        *refusal = QStringLiteral("cannot read the image ") + invocation.file;
        return false;
    }
    // The absolute path is what the checks below and the runs are given, so it no longer depends
    // on the working directory.
    invocation.file = image.absoluteFilePath();
    flash_commands::ProgramOptions options;
    options.address = invocation.address;
    options.preverify = invocation.skip_unchanged;
    *refusal =
        flash_commands::path_refusal(invocation.file, flash_commands::PathUse::Program, options);
    // The checks form a chain in which an empty refusal means no objection so far. Each runs only
    // if those before it passed, which keeps the first message from being overwritten.
    if (refusal->isEmpty())
        *refusal = image_check::refusal(invocation.file, invocation.address);
    if (refusal->isEmpty() && !invocation.serial_scheme.isEmpty())
        *refusal =
            flash_commands::temporary_folder_refusal(flash_commands::PathUse::Program, options);
    if (!refusal->isEmpty())
        return false;
    if (!invocation.options_after.isEmpty()) {
        options_after = read_options_after(invocation.options_after, refusal);
        if (!options_after)
            return false;
        // Raising protection needs the user's explicit consent, because it would be applied to one
        // board after another with nobody asked in between.
        if (options_after->raises_protection() && !invocation.allow_protect) {
            *refusal = QStringLiteral("%1 raises RDP to level 1, which makes the flash "
                                      "unreadable to the debugger (add --allow-protect to do it)")
                           .arg(invocation.options_after);
            return false;
        }
    }
    DebuggerSettings settings = launch_settings(read_debugger_settings());
    if (invocation.driver)
        settings.driver = *invocation.driver;
    if (invocation.speed)
        settings.speed = *invocation.speed;
    if (invocation.connect)
        settings.connect = *invocation.connect;
    // One record for the whole command. The runs get a plain pointer to it, so it has to stay
    // alive as long as they use it.
    production = std::make_unique<record::ProductionRecord>(
        record::resolve_config(invocation.record_url, invocation.station, settings_file_path()));
    if (!production->config_error().isEmpty()) {
        *refusal = production->config_error();
        return false;
    }
    const QString server = invocation.server.isEmpty()
                               ? openocd_launch::program_path(app_directory())
                               : QFileInfo(invocation.server).absoluteFilePath();
    *code = ToolRun::NoConnection;
    // With a remote server none is started here, so the local program need not exist.
    if (!invocation.remote && !QFileInfo(server).isFile()) {
        *refusal = QStringLiteral("debug server not found at ") + server;
        return false;
    }
    std::vector<GangRun::Probe> probes;
    if (invocation.all_probes) {
        // The call is given both refusal and code, so an empty result returns straight away and
        // leaves them as they stand.
        probes = GangRun::discovered_probes(refusal, code);
        if (probes.empty())
            return false;
    } else if (invocation.serials.isEmpty()) {
        // No serial number means the one probe attached, whichever it is; its Loop is labelled
        // "probe".
        probes.push_back({QString(), QString()});
    } else {
        for (const QString &serial : invocation.serials)
            probes.push_back({serial, QString()});
    }
    *code = ToolRun::UsageOrFileError;
    // Probe i gets port + i, so the last one is port + size - 1; each branch above leaves at least
    // one probe. From 65534 two probes fit (65534 and 65535), while three would need 65536 and are
    // refused. Without this the cast to quint16 below would wrap round to 0.
    if (quint32(invocation.port) + quint32(probes.size()) - 1 > 65535) {
        *refusal = QStringLiteral("--port leaves no room for a port per probe");
        return false;
    }

    for (std::size_t i = 0; i < probes.size(); ++i) {
        auto loop = std::make_unique<Loop>();
        // The Loop lives on the heap, so this pointer, which the lambdas below capture, stays good
        // when the unique_ptr moves into the vector and when the vector grows.
        Loop *raw = loop.get();
        raw->serial = probes[i].serial;
        // A copy per probe, since probes may need different drivers. --driver wins, then the
        // driver found with the probe, then the settings file's.
        DebuggerSettings own = settings;
        if (!invocation.driver && !probes[i].driver.isEmpty())
            own.driver = probes[i].driver;
        const quint16 port = quint16(invocation.port + i);
        const ServerLaunch launch =
            openocd_launch::own_server_launch(server, own, port, probes[i].serial);
        AutoRunSettings run;
        run.image_path = invocation.file;
        run.program = options;
        run.serial_scheme = invocation.serial_scheme;
        run.count = invocation.count;
        run.record = production.get();
        run.front_end = QStringLiteral("qzvade");
        run.adapter_driver = own.driver;
        if (options_after) {
            // Copied into the lambda, so the run does not depend on this object's options_after.
            // It is called with the chip's own option bytes, because settings without full words
            // build on what that chip holds.
            const OptionsAfter after = *options_after;
            run.options_after = [after](const OptionBytes &chip) { return after.apply(chip); };
        }
        const std::optional<RemoteServer> remote = invocation.remote;
        if (remote)
            run.adapter_driver.clear(); // a server elsewhere has an adapter of its own
        // The run gets a function that opens its session instead of an open one, so it can decide
        // when to connect. The launch, port and remote address are captured by value, as these
        // locals are gone by the time it is called.
        raw->run =
            std::make_unique<AutoRun>(raw->session, run, [launch, port, remote](Session &session) {
                return remote ? session.open_remote(*remote) : session.start(launch, port);
            });
        connect(&raw->session, &Session::state_changed, this, [raw](Session::State state) {
            if (state == Session::State::Connected)
                raw->connected_once = true;
        });
        connect(raw->run.get(), &AutoRun::log_entry, this, [this, raw](const LogEntry &entry) {
            if (invocation.quiet || live_lines)
                return;
            if (loops.size() > 1)
                err << raw->label() << ": ";
            err << entry.text << '\n';
            err.flush();
        });
        connect(raw->run.get(), &AutoRun::board_finished, this,
                [this, raw](const AutoBoardResult &board) {
                    // Noted before the JSON branch returns, so a failed record counts towards the
                    // exit code in either output form.
                    if (!board.record_error.isEmpty())
                        raw->record_lost = true;
                    if (invocation.json) {
                        QJsonObject entry{{QStringLiteral("board"), board.number},
                                          {QStringLiteral("result"),
                                           board.passed ? (board.skipped ? QStringLiteral("skipped")
                                                                         : QStringLiteral("pass"))
                                                        : QStringLiteral("fail")},
                                          {QStringLiteral("message"), board.reason},
                                          {QStringLiteral("serial_number"), board.serial_number},
                                          {QStringLiteral("seconds"), board.duration_ms / 1000.0}};
                        if (!raw->serial.isEmpty())
                            entry.insert(QStringLiteral("serial"), raw->serial);
                        if (!board.record_note.isEmpty())
                            entry.insert(QStringLiteral("record"), board.record_note);
                        // With --json nothing is printed per board: the entries gather here in the
                        // order the boards finish, from whichever probe, and print_json() writes
                        // them in one object.
                        boards.append(entry);
                        return;
                    }
                    if (live_lines && lines_drawn > 0) {
                        // The board's line takes the live block's place; the block follows it.
                        err << "\x1b[" << lines_drawn << "A\r\x1b[J";
                        // The erasing goes to err and the board's line to out, two separately
                        // buffered streams. Flushing here, and out after the line, keeps them in
                        // order on the terminal.
                        err.flush();
                        // The old block is gone, so show() must not move the cursor up, or it
                        // would draw over the board's line just printed.
                        lines_drawn = 0;
                    }
                    if (loops.size() > 1)
                        out << raw->label() << "  ";
                    out << "board " << board.number << "  "
                        << (board.passed ? (board.skipped ? QStringLiteral("PASS (unchanged)")
                                                          : QStringLiteral("PASS"))
                                         : QStringLiteral("FAIL: ") + board.reason);
                    if (!board.serial_number.isEmpty())
                        out << "  serial " << board.serial_number;
                    out << QStringLiteral("  %1 s").arg(board.duration_ms / 1000.0, 0, 'f', 2)
                        << '\n';
                    out.flush();
                    // Without a live display the log has said it already, in its place.
                    if (live_lines && !board.record_note.isEmpty()) {
                        // Printed in red, above the block that show() draws next. The live display
                        // hides the log, so without this the user would not see that the record
                        // has a problem.
                        err << "\x1b[31mqzvade: "
                            << (loops.size() > 1 ? raw->label() + QStringLiteral(": ") : QString())
                            << "board " << board.number << ": " << board.record_note << "\x1b[0m\n";
                        err.flush();
                    }
                    show();
                });
        // Without a live line, a station's log still says what it waits for.
        connect(raw->run.get(), &AutoRun::state_changed, this, [this, raw](AutoRun::State state) {
            // Idle is passed over, as it gives nothing to wait for. The live block shows the state
            // itself, so this log is for output without one.
            if (invocation.quiet || live_lines || state == AutoRun::State::Idle)
                return;
            if (loops.size() > 1)
                err << raw->label() << ": ";
            err << (state == AutoRun::State::RemoveBoard
                        ? raw->run->state_text() + QStringLiteral(" - REMOVE BOARD")
                        : raw->run->state_text())
                << '\n';
            err.flush();
        });
        connect(raw->run.get(), &AutoRun::finished, this,
                [this, raw](AutoRun::Ending ending, const QString &message) {
                    loop_finished(*raw, ending, message);
                });
        loops.push_back(std::move(loop));
    }
    return true;
}

void AutoCommand::start()
{
    QString refusal;
    int code = ToolRun::UsageOrFileError;
    if (!prepare(&refusal, &code)) {
        refuse(code, refusal);
        return;
    }
    // Set to the full number before the first run starts. Were it counted up along the way, a run
    // finishing inside its own start() would bring it to zero and end the command with other
    // probes still to begin.
    running = int(loops.size());
    if (live_lines)
        redraw.start();
    for (const auto &loop : loops)
        loop->run->start();
}

// Acts in two stages: the first call lets each loop finish the board it is working on, and a
// further call stops the loops still running at once.
void AutoCommand::interrupt()
{
    ++interrupts;
    if (interrupts == 1 && !invocation.quiet) {
        if (live_lines)
            show();
        err << "qzvade: stopping once the boards in work are done (Ctrl+C again stops at once)\n";
        // The message has moved the cursor below the block, so the next show() starts a fresh
        // block under it instead of moving up and overwriting it.
        lines_drawn = 0;
        err.flush();
    }
    for (const auto &loop : loops) {
        if (loop->done)
            continue;
        if (interrupts == 1)
            loop->run->stop_between_boards();
        else
            loop->run->stop_now();
    }
}

// Runs once per loop. It stores the ending and closes that session, and only the last loop to
// finish goes on to report and emit finished(), so no session is open by then.
void AutoCommand::loop_finished(Loop &loop, AutoRun::Ending ending, const QString &message)
{
    loop.done = true;
    loop.ending = ending;
    loop.message = message;
    loop.session.end_and_wait();
    if (--running > 0)
        return;
    redraw.stop();
    // A last redraw after the timer has stopped, so the block left on the terminal shows the final
    // counts and the reason each loop stopped.
    if (live_lines)
        show();
    int code = ToolRun::Succeeded;
    // How a loop ended outranks its board results: an interrupted loop with failed boards counts
    // as Interrupted. A lost record is reported only where nothing else went wrong.
    for (const auto &each : loops) {
        int own = each->run->failed() > 0 ? ToolRun::Failed : ToolRun::Succeeded;
        if (each->ending == AutoRun::Ending::Interrupted)
            own = ToolRun::Interrupted;
        else if (each->ending == AutoRun::Ending::Lost)
            own = each->connected_once ? ToolRun::ConnectionLost : ToolRun::NoConnection;
        else if (each->ending == AutoRun::Ending::Refused)
            // As program refuses a run it cannot give a serial number.
            own = each->run->refusal() == record::SerialImage::Refusal::Database
                      ? ToolRun::NoConnection
                      : ToolRun::UsageOrFileError;
        else if (own == ToolRun::Succeeded && each->record_lost)
            own = ToolRun::RecordNotWritten;
        // The largest code among the probes wins, so the numeric order of ToolRun's codes decides
        // which result is reported. With one probe at 0 (succeeded) and one at 1 (failed), the
        // command returns 1.
        code = std::max(code, own);
    }
    if (invocation.json)
        print_json(code);
    else
        print_totals();
    emit finished(code);
}

QString AutoCommand::status_line(const Loop &loop) const
{
    const AutoRun &run = *loop.run;
    QString state = loop.done
                        ? (loop.message.isEmpty() ? QStringLiteral("stopped")
                                                  : QStringLiteral("stopped: ") + loop.message)
                        : run.state_text();
    if (run.state() == AutoRun::State::RemoveBoard)
        state += QStringLiteral(" - REMOVE BOARD");
    // The negative width pads the state on the right to 34 characters, so the counts stay in one
    // column: "stopped" gets 27 spaces after it. A longer text is not cut and pushes the counts
    // along.
    return QStringLiteral("%1  passed %2  failed %3  total %4")
        .arg(state, -34)
        .arg(run.passed())
        .arg(run.failed())
        .arg(run.total());
}

// Redraws the block in place, one line per loop: up by the lines drawn last time, then each line
// written over the old one. Whoever prints to the terminal in between must reset lines_drawn, or
// the block lands on the wrong lines.
void AutoCommand::show()
{
    if (!live_lines)
        return;
    // Skipped for a first draw also because terminals take a count of 0 in this sequence as 1,
    // which would overwrite the line above.
    if (lines_drawn > 0)
        err << "\x1b[" << lines_drawn << 'A';
    int width = 0;
    for (const auto &loop : loops)
        width = std::max(width, int(loop->label().size()));
    // The closing sequence clears the rest of the line, so a shorter state leaves no tail of a
    // longer one behind.
    for (const auto &loop : loops)
        err << '\r' << loop->label().leftJustified(width) << "  " << status_line(*loop)
            << "\x1b[K\n";
    lines_drawn = int(loops.size());
    err.flush();
}

void AutoCommand::print_json(int exit_code)
{
    // The report has room for one message: with several probes the last loop that has one supplies
    // it, in probe order and not in order of time.
    QString message;
    for (const auto &loop : loops)
        if (!loop->message.isEmpty())
            message = loop->message;
    int passed = 0;
    int failed = 0;
    for (const auto &loop : loops) {
        passed += loop->run->passed();
        failed += loop->run->failed();
    }
    const QJsonObject report{{QStringLiteral("command"), QStringLiteral("auto")},
                             {QStringLiteral("exit_code"), exit_code},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("passed"), passed},
                             {QStringLiteral("failed"), failed},
                             {QStringLiteral("total"), passed + failed},
                             {QStringLiteral("boards"), boards}};
    out << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    out.flush();
}

void AutoCommand::print_totals()
{
    int passed = 0;
    int failed = 0;
    for (const auto &loop : loops) {
        passed += loop->run->passed();
        failed += loop->run->failed();
        // The message of an interrupted loop is left out, since the user asked for that stop; the
        // exit code still tells of it.
        if (!loop->message.isEmpty() && loop->ending != AutoRun::Ending::Interrupted)
            err << "qzvade: "
                << (loops.size() > 1 ? loop->label() + QStringLiteral(": ") : QString())
                << loop->message << '\n';
        // With one probe this line would only repeat the sum below, so it is printed for a gang
        // alone.
        if (loops.size() > 1)
            out << loop->label() << "  passed " << loop->run->passed() << "  failed "
                << loop->run->failed() << "  total " << loop->run->total() << '\n';
    }
    out << "passed " << passed << "  failed " << failed << "  total " << passed + failed << '\n';
    out.flush();
    err.flush();
}

namespace cli::commands {
namespace {

// Fills the invocation from the parsed command line and returns the refusal text, empty when all
// is well. arguments.at(0) relies on the row's limit of exactly one argument.
QString read_auto(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    run.file = arguments.at(0);
    if (const QString refusal = take_image_address(parser, run); !refusal.isEmpty())
        return refusal;
    if (parser.isSet(QStringLiteral("count"))) {
        const auto count = parse_number(parser.value(QStringLiteral("count")));
        // An explicit 0 is refused because a count of 0 in the invocation means until stopped,
        // which is what leaving --count out gives. The upper limit also keeps the value well
        // within int.
        if (!count || *count == 0 || *count > 1000000)
            return QStringLiteral("--count takes a number of boards from 1 to 1000000");
        run.count = int(*count);
    }
    run.skip_unchanged = parser.isSet(QStringLiteral("skip-unchanged"));
    if (const QString refusal = take_serial_scheme(parser, run); !refusal.isEmpty())
        return refusal;
    run.options_after = parser.value(QStringLiteral("options-after"));
    run.allow_protect = parser.isSet(QStringLiteral("allow-protect"));
    return QString();
}

} // namespace

// Of the three ways to run a command only own_run is set, because this one manages its own servers
// and loops over several probes. probes keeps its default, Any, so --serial may be repeated and
// --all-probes is accepted.
CommandRow auto_command()
{
    CommandRow row;
    row.name = "auto";
    row.synopsis = "FILE [--count N] [--serial-scheme NAME] [--options-after FILE] "
                   "[--allow-protect] [--skip-unchanged] [--address ADDR]";
    row.summary = "Automatic mode: wait for a board, program and verify it, write option bytes, "
                  "wait for its removal, again; Ctrl+C stops between boards, a second Ctrl+C at "
                  "once.";
    row.min_arguments = row.max_arguments = 1;
    row.options = {{QStringLiteral("count"), QStringLiteral("Boards to program before stopping."),
                    QStringLiteral("N")},
                   serial_scheme_option(),
                   {QStringLiteral("options-after"),
                    QStringLiteral("Option bytes (FIELD=VALUE lines) written after each good "
                                   "verify."),
                    QStringLiteral("FILE")},
                   allow_protect_option(),
                   skip_unchanged_option(),
                   image_address_option()};
    row.read = read_auto;
    // Each board goes on record as its loop ends it.
    row.recorded = [](const Invocation &) { return true; };
    // The lambda captures nothing, which is what lets it convert to the plain function pointer the
    // row holds; what it needs must come in as arguments.
    row.own_run = [](const Invocation &run, QTextStream &out, QTextStream &err,
                     bool terminal) -> std::unique_ptr<RunningCommand> {
        return std::make_unique<AutoCommand>(run, out, err, terminal);
    };
    return row;
}

} // namespace cli::commands
