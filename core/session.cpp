#include "core/session.h"

#include "session/console_monitor.h"
#include "session/copenocdthread.h"
#include "session/ctelnet.h"
#include "target/reply_dispatch.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 channel_read_buffer_size = 10485760;
// How long a server may take over its own clean-up before it is ended hard.
constexpr int polite_end_ms = 2000;
constexpr int max_console_line = 64 * 1024;
constexpr int max_early_errors = 100;

} // namespace

Session::Session(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<LogEntry>();
    qRegisterMetaType<OperationProgress>();
    qRegisterMetaType<OperationResult>();
    qRegisterMetaType<ChannelEvent>();
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}

Session::~Session()
{
    end_and_wait();
    delete openocd_thread;
    // Its last signals (a closing socket's) must not reach a session half gone.
    if (telnet)
        telnet->disconnect(this);
    delete telnet;
}

bool Session::start()
{
    if (openocd_thread)
        return false;
    telnet_port = 4444;
    begin(new COpenOCDThread(nullptr));
    return true;
}

bool Session::start(const ServerLaunch &launch, quint16 port)
{
    if (openocd_thread)
        return false;
    telnet_port = port;
    auto *thread = new COpenOCDThread(nullptr);
    thread->set_launch(launch);
    begin(thread);
    return true;
}

void Session::begin(COpenOCDThread *thread)
{
    openocd_thread = thread;
    end_cause = EndCause::None;
    early_errors.clear();
    console_partial_line.clear();
    console_probe_serial.clear();
    connect(thread, &COpenOCDThread::openocd_console_stdout, this,
            &Session::on_openocd_console_stdout);
    connect(thread, &COpenOCDThread::openocd_thread_end, this, &Session::on_openocd_thread_end);
    set_state(State::Starting);
    thread->start(QThread::InheritPriority);
}

void Session::disconnect_from_target()
{
    if (openocd_thread)
        end_server(EndCause::User);
}

void Session::end_and_wait()
{
    if (!openocd_thread)
        return;
    end_server(EndCause::User);
    // The server may not have started yet when this is called; ask again until it is gone.
    QDeadlineTimer polite(polite_end_ms);
    while (!openocd_thread->wait(50)) {
        openocd_thread->end_server(polite.hasExpired());
    }
}

QString Session::current_command() const
{
    return telnet ? telnet->current_command() : QString();
}

qint64 Session::server_pid() const
{
    return openocd_thread ? openocd_thread->server_pid() : 0;
}

void Session::end_server(EndCause cause)
{
    if (end_cause == EndCause::None)
        end_cause = cause;
    openocd_thread->end_server(false);
    const QPointer<COpenOCDThread> thread = openocd_thread;
    QTimer::singleShot(polite_end_ms, this, [thread] {
        if (thread && thread->isRunning())
            thread->end_server(true);
    });
}

void Session::on_openocd_console_stdout(const QString &text)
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
        else if (line.startsWith(QLatin1String("Error: ")) && early_errors.size() < max_early_errors) {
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
    if (telnet) {
        finish_all(OperationResult::connection_lost(
            QStringLiteral("the debug server reported the target again; its channel was renewed")));
        discard_channel();
    }
    telnet = new CTelnet(nullptr);
    connect(telnet, &CTelnet::connectedok, this, &Session::on_connectedok);
    connect(telnet, &CTelnet::receive, this, [this](const QString &text) {
        emit receive(log_text(text));
        if (reply_dispatch::is_adapter_failure(text) && openocd_thread &&
            end_cause == EndCause::None) {
            finish_all(OperationResult::connection_lost(
                QStringLiteral("the probe stopped answering: ") + text.trimmed()));
            end_server(EndCause::ProbeLost);
        }
    });
    connect(telnet, &CTelnet::event_received, this, &Session::on_event);
    connect(telnet, &CTelnet::command_finished, this, &Session::on_command_finished);
    connect(telnet, &QAbstractSocket::errorOccurred, this, &Session::on_error);
    connect(telnet, &QAbstractSocket::disconnected, this, &Session::on_channel_lost);
    telnet->setReadBufferSize(channel_read_buffer_size);
    telnet->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), telnet_port,
                          QIODevice::ReadWrite);
}

void Session::on_connectedok()
{
    // A banner split across chunks may be announced twice; the session connects once.
    if (current_state == State::Connected)
        return;
    log(LogEntry::Success, QStringLiteral("Connection successful"));
    set_state(State::Connected);
    start_next_operation();
}

void Session::on_error(QAbstractSocket::SocketError)
{
    if (current_state != State::Connected) {
        log(LogEntry::Error, QStringLiteral("connect failed"));
        emit channel_failed();
    }
}

void Session::on_channel_lost()
{
    // The server's end, which follows, ends the session; what was asked of it is lost now.
    finish_all(OperationResult::connection_lost(QStringLiteral("the command channel closed")));
}

void Session::on_openocd_thread_end(int endCode)
{
    // The 0 that follows a -1 may still be queued when the next start has begun a new run;
    // it must not end that one.
    if (openocd_thread && sender() && sender() != openocd_thread)
        return;
    log_early_errors(collect_console_errors(QStringLiteral("\n"))); // a last line without its end
    bool failed_by_itself = false;
    int exit_code = 0;
    if (openocd_thread) {
        openocd_thread->disconnect(this);
        // The worker may still be on its way out of run(); only a finished thread may go.
        openocd_thread->wait();
        exit_code = openocd_thread->server_exit_code();
        // A server the session ended exits as it was told; only its own end tells the user
        // something.
        failed_by_itself = endCode == 0 && end_cause == EndCause::None &&
                           openocd_thread->server_exited_normally() && exit_code != 0;
        delete openocd_thread;
        openocd_thread = nullptr;
    }
    finish_all(OperationResult::connection_lost(QStringLiteral("the debug server ended")));
    discard_channel();

    if (failed_by_itself)
        log(LogEntry::Error, QStringLiteral("debug server ended with exit code %1").arg(exit_code));
    if (endCode == -1)
        log(LogEntry::Error, QStringLiteral("connect error"));
    else if (endCode == -2)
        log(LogEntry::Error, QStringLiteral("file is incomplete"));
    else if (endCode == 0 && current_state == State::Connected) {
        if (end_cause == EndCause::User)
            log(LogEntry::Plain, QStringLiteral("Disconnected"));
        else
            log(LogEntry::Error, QStringLiteral("device connection interrupted"));
    }
    end_cause = EndCause::None;
    set_state(State::Idle);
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

void Session::log(LogEntry::Severity severity, const QString &text)
{
    emit log_entry(LogEntry{severity, log_text(text)});
}

void Session::run(Operation *operation)
{
    operation->setParent(this);
    // A server that leaves a command unanswered may never answer again: the connection ends.
    connect(operation, &Operation::unanswered, this, [this, operation](const OperationResult &r) {
        if (operation != active)
            return;
        finish_all(r);
        if (openocd_thread)
            end_server(EndCause::Unanswered);
    });
    if (current_state != State::Connected) {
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
    if (active || waiting.isEmpty() || current_state != State::Connected)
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
    if (active && active_tag != 0 && telnet && telnet->current_tag() == active_tag)
        active->take_event(event);
}

void Session::on_command_finished(quint64 tag)
{
    if (!active || tag != active_tag)
        return;
    active_tag = 0;
    active->end_command();
    send_next_command();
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
