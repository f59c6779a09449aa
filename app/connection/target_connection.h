#pragma once

#include "core/session.h"

#include <QObject>
#include <QString>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QStatusBar;
QT_END_NAMESPACE

class Operation;
struct OperationResult;

// The window's connection to the target: its one session with the debug server, Connect and
// Disconnect, and the right of the status bar (the adapter in force, the core's run state).
// The other parts hand it their operations and hear its state; it knows none of them.
class TargetConnection : public QObject {
    Q_OBJECT

public:
    // Enables `connect_action` and `disconnect_action` as the session allows and puts its two
    // labels on the right of `status_bar`.
    TargetConnection(QAction *connect_action, QAction *disconnect_action, QStatusBar *status_bar,
                     QObject *parent);
    ~TargetConnection() override;

    const Session &session() const { return *target_session; }
    bool is_connected() const { return target_session->is_connected(); }
    bool is_idle() const { return target_session->state() == Session::State::Idle; }

    // Connect: starts the window's server with the settings in force, or opens the channel to
    // the server on another machine that Settings names.
    void connect_to_target();
    // Disconnect: ends the session the user's way; what it cut off is not a failure.
    void disconnect_from_target();
    // Ends the session and waits until its server is gone: what it had in work ends now,
    // while its owners are whole (closing, leaving).
    void end_and_wait();

    // Hands `operation` to the session: its reply lines go to the log and a failure ends in
    // the core's one red line.
    void run(Operation *operation);
    // Hands `operation` to the session as it is: its owner shows its replies.
    void run_unlogged(Operation *operation);
    // The one red line a failed operation ends with; nothing for what Disconnect cut off.
    void log_failure(const OperationResult &result);

    // "Not connected", or the adapter driver and clock in force ("Connected: CMSIS-DAP,
    // 1 MHz"); `speed_khz` as the settings keep it, `serial` the probe chosen (", probe P2").
    void show_connection_state(bool is_connected, const QString &driver, const QString &speed_khz,
                               const QString &serial = QString());
    // The core's run state as the server last reported it ("Core: halted"); nothing while
    // it is unknown.
    void show_core_state(const QString &state);

signals:
    void logged(const LogEntry &entry);
    // Once the part itself has followed the session's new state.
    void state_changed(Session::State state);

private:
    void on_session_state(Session::State state);
    // A server that has not reported the target in time is ended, as qzvade ends it.
    void on_connect_limit();
    void log_error(const QString &text);

    Session *target_session;
    QAction *connect_action;
    QAction *disconnect_action;
    QLabel *connection_label;
    QLabel *core_state_label;
    QTimer connect_limit;
    // Whether the session now ending had its channel open; one that never had ends with the
    // core's reason why it could not connect.
    bool session_was_connected = false;
};
