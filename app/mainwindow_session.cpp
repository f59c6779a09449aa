// Connect, Disconnect and how the window follows the session's state.
#include "app/mainwindow.h"

#include "app/flash_progress_view.h"
#include "app/loading_widget.h"
#include "app/log_format.h"
#include "core/failure_text.h"

#include "core/operation.h"
#include "core/run_control_operation.h"
#include "settings/debugger_settings.h"
#include "settings/probe_settings.h"
#include "ui_mainwindow.h"

#include <QTimer>

namespace {
constexpr quint16 window_telnet_port = 4444;
// How long a progress window stays at its last value before it closes.
constexpr int progress_linger_ms = 50;
} // namespace

void MainWindow::on_actionConnect_triggered()
{
    if (target_session->state() != Session::State::Idle)
        return;
    // The window's server: beside the tool, its speed in config.tcl, a server left running
    // ended first, the channel on the telnet port the scripts set; the probe chosen in
    // Settings, if any.
    const DebuggerSettings settings = launch_settings(read_debugger_settings());
    target_session->start(
        openocd_launch::window_launch(app_directory(), settings, read_probe_serial()),
        window_telnet_port);
    connect_limit.start(Session::connect_limit_ms);
}

void MainWindow::on_actionDisconnect_triggered()
{
    if (target_session->state() == Session::State::Idle)
        return;
    target_session->disconnect_from_target();
    detach_grid(device_grid);
}

void MainWindow::on_session_state(Session::State state)
{
    switch (state) {
    case Session::State::Starting:
        // Disconnect gives up on a server that takes too long; Settings waits until it ends.
        ui->actionConnect->setEnabled(false);
        ui->actionDisconnect->setEnabled(true);
        ui->actionOption_Bytes->setEnabled(false);
        ui->actionSettings->setEnabled(false);
        connection_label->setText(QStringLiteral("Connecting..."));
        break;
    case Session::State::Connected: {
        session_was_connected = true;
        connect_limit.stop();
        set_session_actions(true);
        const ServerLaunch &in_force = target_session->launched();
        show_connection_state(true, in_force.settings.driver, in_force.settings.speed,
                              in_force.serial);
        // The core's state for the status bar; the table is not logged, nothing was asked.
        target_session->run(new TargetTableOperation);
        break;
    }
    case Session::State::Idle:
        if (!session_was_connected && !target_session->server_errors().isEmpty())
            append_log(format_log_message(
                {LogEntry::Error,
                 failure_text::connect_failure(target_session->server_errors()).toHtmlEscaped()}));
        session_was_connected = false;
        connect_limit.stop();
        set_session_actions(false);
        show_connection_state(false, QString(), QString(), QString());
        detach_grid(device_grid);
        // Whatever the session was doing is over; no pop-up may wait for it.
        close_progress();
        break;
    }
}

void MainWindow::end_sessions()
{
    // The secondary windows go first: a station's run stops and its server ends with it, an
    // editor that waits for a verdict is no longer there to show one.
    for (QWidget *window : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (window->isWindow() && window != loading_widget && window->isVisible())
            window->close();
    close_progress();
    if (target_session->state() != Session::State::Idle) {
        target_session->end_and_wait();
        detach_grid(device_grid);
    }
}

void MainWindow::set_session_actions(bool is_connected)
{
    ui->actionConnect->setEnabled(!is_connected);
    ui->actionDisconnect->setEnabled(is_connected);
    ui->actionOption_Bytes->setEnabled(is_connected);
    update_compare_action();
    ui->actionSettings->setEnabled(!is_connected);
    ui->pushButtonRead->setEnabled(true);
    ui->pushButtonWrite->setEnabled(true);
}

void MainWindow::run_operation(Operation *operation)
{
    connect(operation, &Operation::progress, this,
            [this](const OperationProgress &progress) { flash_progress->show(progress); });
    connect(operation, &Operation::reply_logged, this, &MainWindow::on_session_log);
    connect(operation, &Operation::finished, this, &MainWindow::show_failure);
    target_session->run(operation);
}

void MainWindow::show_failure(const OperationResult &result)
{
    if (result.outcome == OperationResult::Outcome::Succeeded ||
        (result.outcome == OperationResult::Outcome::ConnectionLost &&
         target_session->is_disconnecting()))
        return;
    append_log(format_log_message({LogEntry::Error, result.message.toHtmlEscaped()}));
}

void MainWindow::close_progress_soon()
{
    const QPointer<LoadingWidget> shown = loading_widget;
    QTimer::singleShot(progress_linger_ms, this, [this, shown] {
        if (shown && shown == loading_widget)
            close_progress();
    });
}

void MainWindow::on_connect_limit()
{
    if (target_session->state() != Session::State::Starting)
        return;
    append_log(format_log_message({LogEntry::Error, Session::connect_limit_text()}));
    target_session->disconnect_from_target();
}
