/*
 * Keeps the main window's one debug session and turns its state changes into what the user sees:
 * two actions, two status bar labels and the red lines of the log. Connecting only sets things
 * going; the outcome comes back through the session's state signal to on_session_state, which
 * updates the display and then passes the state on. A local start also arms a timer, stopped again
 * on Connected or Idle. Operations from other parts go to the same session, with or without
 * logging.
 */
#include "app/connection/target_connection.h"

#include "app/log_format.h"
#include "core/failure_text.h"
#include "core/operation.h"
#include "core/run_control_operation.h"
#include "settings/adapter_text.h"
#include "settings/debugger_settings.h"
#include "settings/probe_settings.h"
#include "settings/server_settings.h"
#include "settings/tool_files.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

namespace {
constexpr quint16 window_telnet_port = 4444;
} // namespace

// The session is made as a child before the body connects to it. The labels and actions are set by
// hand to what Idle shows, since no state signal has come yet.
TargetConnection::TargetConnection(QAction *connect_action, QAction *disconnect_action,
                                   QStatusBar *status_bar, QObject *parent)
    : QObject(parent), target_session(new Session(this)), connect_action(connect_action),
      disconnect_action(disconnect_action)
{
    setObjectName(QStringLiteral("target_connection"));
    core_state_label = new QLabel(status_bar);
    core_state_label->setObjectName(QStringLiteral("core_state_label"));
    core_state_label->setStyleSheet(QStringLiteral("margin-right:15px;margin-bottom:5px;"));
    status_bar->addPermanentWidget(core_state_label, 0);
    show_core_state(QString());
    connection_label = new QLabel(status_bar);
    connection_label->setObjectName(QStringLiteral("connection_label"));
    connection_label->setStyleSheet(QStringLiteral("margin-right:5px;margin-bottom:5px;"));
    status_bar->addPermanentWidget(connection_label, 0);
    show_connection_state(false, QString(), QString());
    connect_action->setEnabled(true);
    disconnect_action->setEnabled(false);

    connect(target_session, &Session::log_entry, this, &TargetConnection::logged);
    connect(target_session, &Session::state_changed, this, &TargetConnection::on_session_state);
    connect(target_session, &Session::core_state_changed, this, &TargetConnection::show_core_state);
    connect_limit.setSingleShot(true);
    connect(&connect_limit, &QTimer::timeout, this, &TargetConnection::on_connect_limit);
}

// As a child the session is deleted by QObject's destructor, after members such as the timer are
// gone; a slot called then would use them.
TargetConnection::~TargetConnection()
{
    // The session's last signals would reach a part half gone.
    target_session->disconnect(this);
}

void TargetConnection::connect_to_target()
{
    if (!is_idle())
        return;
    // A server on another machine, as Settings names it: only the channel is opened.
    if (const QString remote_text = read_remote_server_text(); !remote_text.isEmpty()) {
        // A text that cannot be parsed is reported and the session stays idle; no local server is
        // started in its place.
        QString refusal;
        const std::optional<RemoteServer> remote = parse_remote_server(remote_text, &refusal);
        if (remote)
            target_session->open_remote(*remote);
        else
            log_error((QStringLiteral("the debug server in Settings: ") + refusal).toHtmlEscaped());
        return;
    }
    // The window's server: beside the tool, its speed in config.tcl, a server left running
    // ended first, the channel on the telnet port the scripts set; the probe chosen in
    // Settings, if any.
    const DebuggerSettings settings = launch_settings(read_debugger_settings());
    target_session->start(openocd_launch::window_launch(app_directory(), settings,
                                                        read_probe_serial(),
                                                        tool_files::user_scripts_folder()),
                          window_telnet_port);
    // Armed for a local server only. If the start has already failed by then, the check in
    // on_connect_limit lets the timeout pass.
    connect_limit.start(Session::connect_limit_ms);
}

void TargetConnection::disconnect_from_target()
{
    if (!is_idle())
        target_session->disconnect_from_target();
}

void TargetConnection::end_and_wait()
{
    if (!is_idle())
        target_session->end_and_wait();
}

void TargetConnection::run(Operation *operation)
{
    // Connected before the hand-over, so that an operation that replies or fails at once is still
    // logged.
    connect(operation, &Operation::reply_logged, this, &TargetConnection::logged);
    connect(operation, &Operation::finished, this, &TargetConnection::log_failure);
    target_session->run(operation);
}

void TargetConnection::run_unlogged(Operation *operation)
{
    target_session->run(operation);
}

void TargetConnection::log_failure(const OperationResult &result)
{
    // A lost connection is silent only while the user's own Disconnect is under way; the same
    // outcome from a server that dies by itself is logged.
    if (result.outcome == OperationResult::Outcome::Succeeded ||
        (result.outcome == OperationResult::Outcome::ConnectionLost &&
         target_session->is_disconnecting()))
        return;
    log_error(result.message.toHtmlEscaped());
}

// Does not escape: callers do so first for text that comes from the server or the settings.
void TargetConnection::log_error(const QString &text)
{
    emit logged({LogEntry::Error, text});
}

void TargetConnection::on_session_state(Session::State state)
{
    switch (state) {
    case Session::State::Starting:
        // Disconnect gives up on a server that takes too long.
        connect_action->setEnabled(false);
        disconnect_action->setEnabled(true);
        connection_label->setText(QStringLiteral("Connecting..."));
        break;
    case Session::State::Connected: {
        // Remembered until Idle, where it tells a session that ended from one that never came up.
        session_was_connected = true;
        connect_limit.stop();
        connect_action->setEnabled(false);
        disconnect_action->setEnabled(true);
        const ServerLaunch &in_force = target_session->launched();
        // A remote server was not launched here, so its own text is shown in place of a driver,
        // speed and probe.
        if (const auto &remote = target_session->remote_server())
            connection_label->setText(remote_connection_status_text(remote->text()));
        else
            show_connection_state(true, in_force.settings.driver, in_force.settings.speed,
                                  in_force.serial);
        // The core's state for the status bar; the table is not logged, nothing was asked.
        target_session->run(new TargetTableOperation);
        break;
    }
    case Session::State::Idle:
        // Reasons are given only for an attempt that never connected: the local server's errors if
        // there are some, otherwise the remote failure. The flag must be read here before it is
        // reset below for the next attempt.
        if (!session_was_connected && !target_session->server_errors().isEmpty())
            log_error(failure_text::connect_failure(target_session->server_errors(),
                                                    target_session->launched())
                          .toHtmlEscaped());
        else if (!session_was_connected && !target_session->remote_failure().isEmpty())
            log_error(target_session->remote_failure().toHtmlEscaped());
        session_was_connected = false;
        connect_limit.stop();
        connect_action->setEnabled(true);
        disconnect_action->setEnabled(false);
        show_connection_state(false, QString(), QString(), QString());
        break;
    }
    emit state_changed(state);
}

void TargetConnection::on_connect_limit()
{
    // A timeout that arrives once the session is connected or idle again must not end it or log an
    // error.
    if (target_session->state() != Session::State::Starting)
        return;
    log_error(Session::connect_limit_text());
    target_session->disconnect_from_target();
}

void TargetConnection::show_connection_state(bool is_connected, const QString &driver,
                                             const QString &speed_khz, const QString &serial)
{
    connection_label->setText(connection_status_text(is_connected, driver, speed_khz, serial));
}

void TargetConnection::show_core_state(const QString &state)
{
    // An empty state hides the label altogether, so that neither "Core: " nor its margin is left
    // in the status bar.
    core_state_label->setText(state.isEmpty() ? QString() : QStringLiteral("Core: ") + state);
    core_state_label->setVisible(!state.isEmpty());
}
