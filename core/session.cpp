#include "core/session.h"

#include "server/console_monitor.h"
#include "server/ctelnet.h"
#include "server/reply_log.h"
#include "server/run_control.h"
#include "server/server_dialect.h"
#include "server/tcp_command_link.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// How long a server may take over its own clean-up before it is ended hard.
constexpr int polite_end_ms = 2000;
constexpr int max_console_line = 64 * 1024;
constexpr int max_early_errors = 100;
// A server started here listens on this machine's loopback only.
const QString local_host = QStringLiteral("127.0.0.1");

// Why a remote's channel failed, in words that name the remote and the likely way out.
QString remote_failure_text(const RemoteServer &remote, const CTelnet &channel, bool greeted)
{
    const QString at = QStringLiteral("the debug server at ") + remote.text();
    switch (channel.failure()) {
    case CommandLink::Failure::Refused:
        return at + QStringLiteral(" refused the connection: is it running, and listening "
                                   "beyond its own machine (bindto 0.0.0.0)?");
    case CommandLink::Failure::HostNotFound:
        return at + QStringLiteral(" cannot be reached: host %1 not found").arg(remote.host);
    case CommandLink::Failure::ClosedByPeer:
        return greeted ? at + QStringLiteral(" closed the connection")
                       : at + QStringLiteral(" closed the connection before it greeted: is the "
                                             "server running at the tunnel's far end?");
    case CommandLink::Failure::None:
    case CommandLink::Failure::Other:
        break;
    }
    if (greeted)
        return QStringLiteral("the connection to the debug server at %1 broke: %2")
            .arg(remote.text(), channel.failure_text());
    return at + QStringLiteral(" cannot be reached: ") + channel.failure_text();
}

} // namespace

Session::Session(QObject *parent)
    : QObject(parent),
      make_link([](const QString &host, quint16 port) { return new TcpCommandLink(host, port); })
{
    qRegisterMetaType<LogEntry>();
    qRegisterMetaType<OperationProgress>();
    qRegisterMetaType<OperationResult>();
    qRegisterMetaType<ChannelEvent>();
    remote_greeting_limit.setSingleShot(true);
    connect(&remote_greeting_limit, &QTimer::timeout, this, &Session::on_remote_greeting_limit);
}

Session::~Session()
{
    end_and_wait();
    delete server;
    // Its last signals (a closing socket's) must not reach a session half gone.
    if (telnet)
        telnet->disconnect(this);
    delete telnet;
}

bool Session::start(const ServerLaunch &launch, quint16 port)
{
    if (server || current_state != State::Idle)
        return false;
    remote.reset();
    remote_end.clear();
    telnet_port = port;
    last_launch = launch;
    last_end = ServerEnd{};
    end_cause = EndCause::None;
    early_errors.clear();
    console_partial_line.clear();
    console_probe_serial.clear();
    server = new ServerProcess(this);
    connect(server, &ServerProcess::console_output, this, &Session::on_console_output);
    connect(server, &ServerProcess::ended, this, &Session::on_server_end);
    set_state(State::Starting);
    server->start(launch);
    return true;
}

bool Session::open_remote(const RemoteServer &where)
{
    if (server || current_state != State::Idle)
        return false;
    remote = where;
    remote_end.clear();
    remote_accepted = false;
    remote_end_told = false;
    last_launch = ServerLaunch{};
    last_end = ServerEnd{};
    end_cause = EndCause::None;
    early_errors.clear();
    console_partial_line.clear();
    console_probe_serial.clear();
    set_state(State::Starting);
    remote_greeting_limit.start(remote_greeting_limit_ms);
    open_command_channel();
    return true;
}

void Session::disconnect_from_target()
{
    if (server)
        end_server(EndCause::User);
    else if (remote)
        end_remote(EndCause::User, QString());
}

void Session::end_and_wait()
{
    if (remote && current_state != State::Idle) {
        end_remote(EndCause::User, QString());
        on_remote_end();
        return;
    }
    if (!server)
        return;
    if (end_cause == EndCause::None)
        end_cause = EndCause::User;
    // Politely first, then hard; its end arrives through on_server_end inside the wait, or,
    // for a run whose end is still queued (a missing program), from here.
    server->end(false);
    if (!server->wait_for_end(polite_end_ms)) {
        server->end(true);
        server->wait_for_end(-1);
    }
    if (server)
        on_server_end(ServerEnd{ServerEnd::Kind::Exited, 0, last_launch.program});
}

QString Session::current_command() const
{
    return telnet ? telnet->current_command() : QString();
}

qint64 Session::server_pid() const
{
    return server ? server->pid() : 0;
}

QString Session::end_text(const ServerEnd &end)
{
    switch (end.kind) {
    case ServerEnd::Kind::Missing:
        return QStringLiteral("debug server not found at ") + end.program;
    case ServerEnd::Kind::FailedToStart:
        return QStringLiteral("debug server could not be started: ") + end.program;
    case ServerEnd::Kind::Crashed:
#ifdef Q_OS_WIN
        // Windows ends a crashed program with an NTSTATUS code, told in hex as it is known
        // ("0xC0000135": a DLL not found).
        return QStringLiteral("debug server crashed (status 0x%1)")
            .arg(QString::number(quint32(end.code), 16)
                     .toUpper()
                     .rightJustified(8, QLatin1Char('0')));
#else
        return QStringLiteral("debug server crashed (signal %1)").arg(end.code);
#endif
    case ServerEnd::Kind::Exited:
        break;
    }
    return end.code != 0 ? QStringLiteral("debug server ended with exit code %1").arg(end.code)
                         : QString();
}

QString Session::connect_limit_text()
{
    return QStringLiteral("the debug server did not report the target within %1 s")
        .arg(connect_limit_ms / 1000);
}

void Session::end_server(EndCause cause)
{
    if (end_cause == EndCause::None)
        end_cause = cause;
    if (!server)
        return;
    server->end(false);
    const QPointer<ServerProcess> running = server;
    QTimer::singleShot(polite_end_ms, this, [running] {
        if (running && running->is_running())
            running->end(true);
    });
}

void Session::on_console_output(const QString &text)
{
    log_early_errors(collect_console_errors(text));
    const QVector<ConsoleAction> actions = recognise_console_chunk(text);
    for (const ConsoleAction &action : actions) {
        if (action.kind == ConsoleAction::Log)
            emit log_entry(action.entry);
        else
            open_command_channel();
    }
}

QStringList Session::collect_console_errors(const QString &text)
{
    QStringList errors;
    if (telnet && telnet->is_greeted())
        return errors;
    QString lines = console_partial_line + text;
    lines.remove(QLatin1Char('\r'));
    QStringList parts = lines.split(QLatin1Char('\n'));
    // A server that prints without line ends, or error after error, is heard only so far.
    console_partial_line = parts.takeLast().left(max_console_line);
    for (const QString &line : parts)
        if (const QString serial = probe_serial_in_console_line(line); !serial.isEmpty())
            console_probe_serial = serial;
        else if (line.startsWith(QLatin1String("Error: ")) &&
                 early_errors.size() < max_early_errors) {
            early_errors.append(log_text(line.mid(7)));
            errors.append(line);
        }
    return errors;
}

void Session::log_early_errors(const QStringList &lines)
{
    // A server that ends before the channel opens has only these to say why; the lines the
    // console recogniser turns into messages of their own are left to it.
    for (const QString &line : lines) {
        const QVector<ConsoleAction> recognised = recognise_console_chunk(line);
        const bool logged =
            std::any_of(recognised.begin(), recognised.end(), [](const ConsoleAction &action) {
                return action.kind == ConsoleAction::Log;
            });
        if (!logged)
            log(LogEntry::Error, line);
    }
}

void Session::open_command_channel()
{
    const bool again = telnet && current_state == State::Connected;
    if (telnet) {
        finish_all(std::exchange(lost_result, std::nullopt)
                       .value_or(OperationResult::connection_lost(QStringLiteral(
                           "the debug server reported the target again; its channel was "
                           "renewed"))));
        discard_channel();
    }
    telnet = new CTelnet(remote ? make_link(remote->host, remote->port)
                                : make_link(local_host, telnet_port));
    connect(telnet, &CTelnet::opened, this, [this] { remote_accepted = true; });
    connect(telnet, &CTelnet::connectedok, this, &Session::on_connectedok);
    connect(telnet, &CTelnet::event_received, this, &Session::on_event);
    connect(telnet, &CTelnet::command_finished, this, &Session::on_command_finished);
    connect(telnet, &CTelnet::failed, this, &Session::on_channel_failed);
    connect(telnet, &CTelnet::closed, this, &Session::on_channel_lost);
    telnet->open();
    if (again)
        emit target_reported_again();
}

void Session::on_connectedok()
{
    // A banner split across chunks may be announced twice; the session connects once.
    if (current_state == State::Connected)
        return;
    remote_greeting_limit.stop();
    log(LogEntry::Success, QStringLiteral("Connection successful"));
    set_state(State::Connected);
    start_next_operation();
}

void Session::on_channel_failed()
{
    if (remote) {
        end_remote(EndCause::None,
                   remote_failure_text(*remote, *telnet, current_state == State::Connected));
        return;
    }
    if (current_state != State::Connected) {
        log(LogEntry::Error, QStringLiteral("connect failed"));
        emit channel_failed();
    }
}

void Session::on_channel_lost()
{
    if (remote) {
        // Its failure normally came first and ends the session already.
        end_remote(
            EndCause::None,
            QStringLiteral("the debug server at %1 closed the connection").arg(remote->text()));
        return;
    }
    // The server's end, which follows, ends the session; what was asked of it is lost now.
    finish_all_soon(OperationResult::connection_lost(QStringLiteral("the command channel closed")));
}

void Session::on_server_end(const ServerEnd &end)
{
    log_early_errors(collect_console_errors(QStringLiteral("\n"))); // a last line without its end
    if (!server)
        return;
    last_end = end;
    server->disconnect(this);
    server->deleteLater();
    server = nullptr;
    // A loss the channel reported first keeps its cause.
    finish_all(
        std::exchange(lost_result, std::nullopt)
            .value_or(OperationResult::connection_lost(QStringLiteral("the debug server ended"))));
    discard_channel();

    // A server the session ended ends as it was told; only its own end tells the user
    // something. The window's words for a missing program stay its own, with the path.
    const bool by_itself = end_cause == EndCause::None;
    if (end.kind == ServerEnd::Kind::Missing)
        log(LogEntry::Error, QStringLiteral("file is incomplete: ") + end.program);
    else if (end.kind == ServerEnd::Kind::FailedToStart)
        log(LogEntry::Error, QStringLiteral("connect error"));
    else if (by_itself && !end_text(end).isEmpty())
        log(LogEntry::Error, end_text(end));
    if (end.kind != ServerEnd::Kind::Missing && current_state == State::Connected) {
        if (end_cause == EndCause::User)
            log(LogEntry::Plain, QStringLiteral("Disconnected"));
        else if (end_cause == EndCause::ProbeLost)
            // The operation the probe failed in has said why, with the way out, in red.
            log(LogEntry::Plain, QStringLiteral("device connection interrupted"));
        else
            log(LogEntry::Error, QStringLiteral("device connection interrupted"));
    }
    end_cause = EndCause::None;
    set_core_state(QString());
    set_state(State::Idle);
}

void Session::end_remote(EndCause cause, const QString &failure)
{
    if (!remote || current_state == State::Idle || remote_ending)
        return;
    remote_ending = true;
    if (end_cause == EndCause::None)
        end_cause = cause;
    remote_end = end_cause == EndCause::None ? failure : QString();
    remote_greeting_limit.stop();
    // The operations cut off carry the reason; the session need not say it again.
    remote_end_told = !remote_end.isEmpty() && (active || !waiting.isEmpty()) && !lost_result;
    finish_all_soon(OperationResult::connection_lost(
        remote_end.isEmpty() ? QStringLiteral("the command channel was closed") : remote_end));
    QTimer::singleShot(0, this, &Session::on_remote_end);
}

void Session::on_remote_end()
{
    if (!remote_ending)
        return;
    remote_ending = false;
    finish_all(std::exchange(lost_result, std::nullopt)
                   .value_or(OperationResult::connection_lost(
                       QStringLiteral("the command channel was closed"))));
    discard_channel();
    // Before the banner, the front ends tell remote_failure as why the connection failed.
    if (current_state == State::Connected) {
        if (end_cause == EndCause::User) {
            log(LogEntry::Plain, QStringLiteral("Disconnected"));
        } else if (end_cause == EndCause::ProbeLost || remote_end_told) {
            log(LogEntry::Plain, QStringLiteral("device connection interrupted"));
        } else {
            if (!remote_end.isEmpty())
                log(LogEntry::Error, remote_end);
            log(LogEntry::Error, QStringLiteral("device connection interrupted"));
        }
    }
    end_cause = EndCause::None;
    set_core_state(QString());
    set_state(State::Idle);
}

void Session::on_remote_greeting_limit()
{
    if (!remote || current_state != State::Starting)
        return;
    const QString at = QStringLiteral("the debug server at ") + remote->text();
    const int seconds = remote_greeting_limit_ms / 1000;
    end_remote(EndCause::None,
               remote_accepted
                   ? at + QStringLiteral(" took the connection but said nothing within %1 s: "
                                         "is that port a debug server's telnet port?")
                              .arg(seconds)
                   : at + QStringLiteral(" did not answer within %1 s: is the host up, and "
                                         "the port open through its firewall?")
                              .arg(seconds));
}

void Session::discard_channel()
{
    if (!telnet)
        return;
    // Cut off at once; the object goes when control is back in the event loop, since this
    // may run inside one of its own signals.
    telnet->disconnect(this);
    telnet->abort();
    telnet->deleteLater();
    telnet = nullptr;
    active_tag = 0;
}

void Session::set_state(State state)
{
    if (current_state == state)
        return;
    current_state = state;
    emit state_changed(state);
}

void Session::set_core_state(const QString &state)
{
    if (current_core_state == state)
        return;
    current_core_state = state;
    emit core_state_changed(state);
}

void Session::log(LogEntry::Severity severity, const QString &text)
{
    emit log_entry(LogEntry{severity, log_text(text)});
}

void Session::set_link_factory(LinkFactory factory)
{
    make_link = std::move(factory);
}

void Session::run(Operation *operation)
{
    operation->setParent(this);
    // Command deadlines scale with the clock the server was started with.
    operation->set_adapter_khz(last_launch.settings.speed.toInt());
    // A server that leaves a command unanswered may never answer again: the connection ends.
    connect(operation, &Operation::unanswered, this, [this, operation](const OperationResult &r) {
        if (operation != active)
            return;
        finish_all(r);
        if (server)
            end_server(EndCause::Unanswered);
        else
            end_remote(EndCause::Unanswered, QString());
    });
    // A session that is ending (its server gone, its operations being told so) takes no more.
    if (current_state != State::Connected || (!server && !remote) || lost_result) {
        const QPointer<Operation> queued = operation;
        QTimer::singleShot(0, this, [this, queued] {
            if (queued)
                finish(queued, OperationResult::connection_lost(QStringLiteral("not connected")));
        });
        return;
    }
    waiting.append(operation);
    // From the event loop, so that the caller connects to the operation before anything of
    // it can happen, even an operation with nothing to send.
    QTimer::singleShot(0, this, &Session::start_next_operation);
}

void Session::start_next_operation()
{
    if (active || waiting.isEmpty() || current_state != State::Connected || lost_result)
        return;
    active = waiting.takeFirst();
    send_next_command();
}

void Session::send_next_command()
{
    Operation *operation = active;
    const QString command = operation->start_next_command();
    if (operation != active)
        return; // the session ended while the operation prepared its command
    if (command.isEmpty()) {
        finish(operation, operation->conclude());
        return;
    }
    active_tag = telnet->send_command(command);
}

void Session::on_event(const ChannelEvent &event)
{
    if (lost_result)
        return; // the operations are lost already; nothing more of theirs counts
    if (event.kind == ChannelEvent::Receive && server_dialect::tells_probe_lost(event.text) &&
        (server || remote) && end_cause == EndCause::None) {
        const OperationResult lost = OperationResult::connection_lost(
            QStringLiteral("the probe stopped answering: ") + event.text.trimmed());
        // The cause first: whoever hears of the lost operations may end the session at once.
        if (server) {
            end_server(EndCause::ProbeLost);
            finish_all_soon(lost);
        } else {
            // A remote's server stays where it is; its probe needs seeing to there.
            finish_all_soon(lost);
            end_remote(EndCause::ProbeLost, QString());
        }
        return;
    }
    if (event.kind == ChannelEvent::Receive) {
        // A table row counts under a command that asks for the table; a halt report (a verify
        // or a compare halts the core on its way) counts under any.
        const server_dialect::Line line = server_dialect::classify(event.text);
        if (line.kind == server_dialect::Kind::CoreState &&
            (line.detail == QLatin1String("halted") ||
             (telnet && run_control::asks_for_target_table(telnet->current_command()))))
            set_core_state(line.detail);
    }
    if (!active || active_tag == 0 || !telnet || telnet->current_tag() != active_tag)
        return;
    Operation *operation = active;
    operation->take_event(event);
    if (event.kind == ChannelEvent::Receive && operation == active)
        operation->log_reply(reply_log::reply_log(telnet->current_command(), event.text));
}

void Session::on_command_finished(quint64 tag)
{
    if (!active || tag != active_tag || lost_result)
        return;
    active_tag = 0;
    active->end_command();
    // The next command, or the operation's end, comes from the event loop, never from inside
    // the channel's reading: a handler of the end may run an event loop of its own (a modal
    // box), and a socket does not report new bytes while the handler of its last ones runs.
    QTimer::singleShot(0, this, [this, operation = QPointer<Operation>(active)] {
        if (operation && operation == active && active_tag == 0 && !lost_result)
            send_next_command();
    });
}

void Session::finish(Operation *operation, const OperationResult &result)
{
    if (operation == active) {
        active = nullptr;
        active_tag = 0;
    }
    waiting.removeOne(operation);
    operation->finish(result);
    emit operation_finished(operation);
    operation->deleteLater();
    // Started from the event loop, so that whoever heard of this result sees the next
    // operation begin after it, not inside its own handler.
    QTimer::singleShot(0, this, &Session::start_next_operation);
}

void Session::finish_all_soon(const OperationResult &result)
{
    if (lost_result)
        return; // the first cause stands
    lost_result = result;
    QTimer::singleShot(0, this, [this] {
        if (std::optional<OperationResult> lost = std::exchange(lost_result, std::nullopt))
            finish_all(*lost);
    });
}

void Session::finish_all(const OperationResult &result)
{
    // Later operations first would let them start; the one in flight goes first, in order.
    QList<Operation *> all = waiting;
    if (active)
        all.prepend(active);
    active = nullptr;
    waiting.clear();
    for (Operation *operation : all)
        finish(operation, result);
}
