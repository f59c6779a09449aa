#include "cli/tool_run.h"

#include "core/failure_text.h"
#include "core/recorded_run.h"
#include "record/production_record.h"
#include "settings/debugger_settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString result_name(int exit_code)
{
    switch (exit_code) {
    case ToolRun::Succeeded:
        return QStringLiteral("succeeded");
    case ToolRun::Failed:
        return QStringLiteral("failed");
    case ToolRun::UsageOrFileError:
        return QStringLiteral("usage_error");
    case ToolRun::NoConnection:
        return QStringLiteral("could_not_connect");
    case ToolRun::ConnectionLost:
        return QStringLiteral("connection_lost");
    case ToolRun::RecordNotWritten:
        return QStringLiteral("not_recorded");
    default:
        return QStringLiteral("interrupted");
    }
}

// How a run that reached for the device ended, as the record says it.
RecordedRun::Ending recorded_ending(int exit_code, const QString &message, bool skipped)
{
    switch (exit_code) {
    case ToolRun::Succeeded:
        return RecordedRun::Ending::succeeded(skipped);
    case ToolRun::ConnectionLost:
        return RecordedRun::Ending::connection_lost(message);
    case ToolRun::Interrupted:
        return RecordedRun::Ending::interrupted();
    default:
        return RecordedRun::Ending::failed(message);
    }
}

QJsonObject outcome_report(const QString &command, int exit_code, const QString &message)
{
    return {{QStringLiteral("command"), command},
            {QStringLiteral("result"), result_name(exit_code)},
            {QStringLiteral("exit_code"), exit_code},
            {QStringLiteral("message"), message},
            {QStringLiteral("phases"), QJsonArray()}};
}

} // namespace

ToolRun::ToolRun(const cli::Invocation &what, QTextStream &stdout_stream,
                 QTextStream &stderr_stream, Display shown)
    : invocation(what), out_stream(stdout_stream), err_stream(stderr_stream),
      progress(stderr_stream, !what.quiet && shown.live_bar, !what.quiet), display(shown)
{
    connect(&session, &Session::state_changed, this, &ToolRun::on_state);
    connect(&session, &Session::channel_failed, this, [this] {
        conclude(
            NoConnection,
            QStringLiteral("could not open the command channel on port %1").arg(invocation.port));
    });
    connect(&session, &Session::log_entry, this, [this](const LogEntry &entry) {
        // A busy port is the final message's to tell, with the way out.
        if (failure_text::is_busy_port(entry.text))
            return;
        if (!invocation.quiet && !concluded) {
            err_stream << entry.text << '\n';
            err_stream.flush();
        }
    });
    // A phase without events in between (the chip's verify) still shows its time going on.
    bar_clock.setInterval(200);
    connect(&bar_clock, &QTimer::timeout, this, [this] { progress.tick(now_ms()); });
    connect_timeout.setSingleShot(true);
    connect(&connect_timeout, &QTimer::timeout, this,
            [this] { conclude(NoConnection, Session::connect_limit_text()); });
}

ToolRun::~ToolRun() = default;

QByteArray ToolRun::json_report(const QString &command, int exit_code, const QString &message)
{
    return QJsonDocument(outcome_report(command, exit_code, message))
        .toJson(QJsonDocument::Compact);
}

void ToolRun::start()
{
    clock.start();
    DebuggerSettings settings = launch_settings(read_debugger_settings());
    if (invocation.driver)
        settings.driver = *invocation.driver;
    if (invocation.speed)
        settings.speed = *invocation.speed;
    if (invocation.connect)
        settings.connect = *invocation.connect;
    if (invocation.recorded()) {
        production_record = std::make_unique<record::ProductionRecord>(record::resolve_config(
            invocation.record_url, invocation.station, settings_file_path()));
        if (!production_record->config_error().isEmpty()) {
            // A record URL that cannot be used stops the run before the device is touched.
            const QString error = production_record->config_error();
            production_record.reset();
            conclude(UsageOrFileError, error);
            return;
        }
    }
    job = invocation.row->device_job(invocation);
    if (const auto refusal = job->check(*this)) {
        conclude(refusal->exit_code, refusal->message);
        return;
    }
    // A server elsewhere is not started here: only its channel is opened.
    QString server_program;
    if (!invocation.remote) {
        server_program = invocation.server.isEmpty()
                             ? openocd_launch::program_path(app_directory())
                             : QFileInfo(invocation.server).absoluteFilePath();
        if (!QFileInfo(server_program).isFile()) {
            conclude(NoConnection,
                     Session::end_text(ServerEnd{ServerEnd::Kind::Missing, 0, server_program}));
            return;
        }
    }
    // From here on the run reaches for the device: it has its entry, whatever its end. A
    // server elsewhere has an adapter of its own, unknown here.
    recorded = std::make_unique<RecordedRun>(
        production_record.get(),
        RecordedRun::Subject{QStringLiteral("qzvade"), invocation.command_name,
                             invocation.remote ? QString() : settings.driver, job->image_path(),
                             job->serial_number()});
    recorded->start();
    if (display.live_bar && !invocation.quiet)
        bar_clock.start();
    if (invocation.remote) {
        session.open_remote(*invocation.remote);
        return;
    }
    connect_timeout.start(Session::connect_limit_ms);
    session.start(openocd_launch::own_server_launch(server_program, settings, invocation.port,
                                                    invocation.serials.value(0)),
                  invocation.port);
}

void ToolRun::error_line(const QString &text)
{
    // Red on a terminal: a record not written or kept back must not scroll by unseen.
    if (display.live_bar)
        err_stream << "\x1b[31mqzvade: " << text << "\x1b[0m\n";
    else
        err_stream << "qzvade: " << text << '\n';
    err_stream.flush();
}

// The run's entry in the production record, written before its result is shown. Returns the
// exit code to report: a successful run whose record could not be written says so. A refusal
// after the server started (the option bytes' guard) changed nothing: no entry either.
int ToolRun::write_record(int exit_code, const QString &message)
{
    if (exit_code == UsageOrFileError)
        return exit_code;
    const auto written = recorded->finish(recorded_ending(exit_code, message, skipped())
                                              .counting(job ? job->sectors() : std::nullopt),
                                          session.probe_serial());
    if (!written)
        return exit_code;
    QJsonObject noted{{QStringLiteral("id"), written->id}};
    switch (written->kind) {
    case record::ProductionRecord::Written::Stored:
        noted.insert(QStringLiteral("written"), QStringLiteral("stored"));
        break;
    case record::ProductionRecord::Written::KeptLocally:
        noted.insert(QStringLiteral("written"), QStringLiteral("kept_locally"));
        error_line(written->message);
        break;
    case record::ProductionRecord::Written::NotWritten:
        noted.insert(QStringLiteral("written"), QStringLiteral("not_written"));
        noted.insert(QStringLiteral("error"), written->message);
        error_line(written->message);
        break;
    }
    extra.insert(QStringLiteral("record"), noted);
    return written->lost() && exit_code == Succeeded ? RecordNotWritten : exit_code;
}

void ToolRun::on_state(Session::State state)
{
    if (state == Session::State::Connected) {
        connect_timeout.stop();
        was_connected = true;
        job->start(*this);
        return;
    }
    if (state != Session::State::Idle || concluded)
        return;
    if (!session.remote_failure().isEmpty()) {
        conclude(was_connected ? ConnectionLost : NoConnection, session.remote_failure());
        return;
    }
    // The server ended before the channel opened: a crash is told as one, else its own words
    // say why.
    QString reason = failure_text::connect_failure(session.server_errors(), session.launched());
    if (std::any_of(session.server_errors().begin(), session.server_errors().end(),
                    failure_text::is_busy_port))
        reason += QStringLiteral(", or give qzvade another with --port");
    if (session.server_end().kind == ServerEnd::Kind::Crashed)
        reason = Session::end_text(session.server_end());
    if (reason.isEmpty())
        reason = QStringLiteral("the debug server ended before the command channel opened");
    conclude(NoConnection, reason);
}

void ToolRun::run(Operation *operation, const std::function<void(const OperationResult &)> &then)
{
    connect(operation, &Operation::progress, this, [this](const OperationProgress &step) {
        progress.take(step, now_ms());
        emit progressed(step);
    });
    connect(operation, &Operation::finished, this, [this, then](const OperationResult &result) {
        if (concluded)
            return;
        // The core's result text is the final message, as the window shows it.
        if (result.outcome == OperationResult::Outcome::ConnectionLost)
            conclude(ConnectionLost, result.message);
        else if (result.outcome == OperationResult::Outcome::Failed)
            conclude(Failed, result.message);
        else
            then(result);
    });
    session.run(operation);
}

void ToolRun::report(const QString &key, const QJsonValue &value)
{
    extra.insert(key, value);
}

void ToolRun::expect(OperationProgress::Phase phase, qint64 bytes)
{
    progress.expect(phase, bytes);
}

bool ToolRun::skipped() const
{
    return job && job->skipped();
}

QJsonObject ToolRun::report_object() const
{
    QJsonObject object = outcome_report(invocation.command_name, final_code, final_message);
    if (invocation.remote)
        object.insert(QStringLiteral("remote"), invocation.remote->text());
    if (skipped())
        object.insert(QStringLiteral("result"), QStringLiteral("skipped"));
    QJsonArray phases;
    for (const ProgressDisplay::Phase &phase : progress.phases())
        phases.append(QJsonObject{
            {QStringLiteral("phase"), ProgressDisplay::phase_name(phase.phase)},
            {QStringLiteral("bytes"), phase.bytes},
            {QStringLiteral("seconds"), phase.seconds},
            {QStringLiteral("kib_per_s"), phase.bytes / 1024.0 / qMax(phase.seconds, 0.001)},
            {QStringLiteral("complete"), phase.complete}});
    object.insert(QStringLiteral("phases"), phases);
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

qint64 ToolRun::bytes() const
{
    // An erase counts whole sectors; the other phases count the bytes of the job itself.
    qint64 erased = 0;
    qint64 most = 0;
    for (const ProgressDisplay::Phase &phase : progress.phases())
        (phase.phase == OperationProgress::Phase::Erase ? erased : most) =
            qMax(phase.phase == OperationProgress::Phase::Erase ? erased : most, phase.bytes);
    return most > 0 ? most : erased;
}

void ToolRun::interrupt()
{
    conclude(Interrupted, QStringLiteral("interrupted"));
}

void ToolRun::conclude(int exit_code, const QString &message)
{
    if (concluded)
        return;
    concluded = true;
    connect_timeout.stop();
    bar_clock.stop();
    progress.end(now_ms());
    if (recorded)
        exit_code = write_record(exit_code, message);
    // A server's reply may hold a line of megabytes; the user gets a line that can be read.
    const QString shown = log_text(message);
    if (!shown.isEmpty())
        err_stream << "qzvade: " << shown << '\n';
    err_stream.flush();
    // The server goes before the report does, so that nothing is left behind whatever the
    // reader of the report does next.
    session.end_and_wait();
    final_code = exit_code;
    final_message = shown;
    final_ms = now_ms();
    if (invocation.json && display.own_json_report)
        out_stream << QJsonDocument(report_object()).toJson(QJsonDocument::Compact) << '\n';
    out_stream.flush();
    QMetaObject::invokeMethod(
        this, [this, exit_code] { emit finished(exit_code); }, Qt::QueuedConnection);
}
