// Connect, Disconnect, the console monitor and the end of a debug-server session.
#include "app/mainwindow.h"

#include "platform/process_kill.h"
#include "session/console_monitor.h"
#include "session/copenocdthread.h"
#include "session/ctelnet.h"
#include "settings/debugger_settings.h"
#include "ui_mainwindow.h"

#include <QHostAddress>

namespace {

// Equals 10 * 1024 * 1024 bytes. The socket stops taking data from the network while that much
// waits unread, so a long reply is held back and not lost.
constexpr qint64 channel_read_buffer_size = 10485760;
constexpr quint16 telnet_port = 4444;

// Cuts the channel off from the window at once; the object itself goes when control is back
// in the event loop, since this may run inside one of its own signals.
void discard_channel(CTelnet *channel, MainWindow *window)
{
    // Disconnecting comes first, so that nothing abort() emits on the spot can reach the window's
    // slots.
    channel->disconnect(window);
    channel->abort();
    channel->deleteLater();
}

} // namespace

void MainWindow::on_actionConnect_triggered()
{
    // A set pointer means a session is starting or running, and it stays set until
    // on_openocd_thread_end clears it. The action itself is disabled only once the banner has
    // arrived, so a second click before then ends here.
    if (openocd_thread)
        return;
    connected = false;
    // Created without a parent: on_openocd_thread_end waits for the thread and deletes it.
    openocd_thread = new COpenOCDThread(nullptr);
    // Both signals are connected before start(), so that neither early output nor an immediate end
    // is missed.
    connect(openocd_thread, &COpenOCDThread::openocd_console_stdout, this,
            &MainWindow::on_openocd_console_stdout);
    connect(openocd_thread, &COpenOCDThread::openocd_thread_end, this,
            &MainWindow::on_openocd_thread_end);
    openocd_thread->start(QThread::InheritPriority);
}

void MainWindow::on_actionDisconnect_triggered()
{
    if (!openocd_thread)
        return;
    // The thread and the channel are left alone here; on_openocd_thread_end takes both down and
    // resets the actions.
    platform::kill_process_by_name("openocd");
    detach_grid(device_grid);
}

// Has no check for a running thread, unlike Disconnect, so it does its work even when no session
// is open.
void MainWindow::end_session_on_close()
{
    platform::kill_process_by_name("openocd");
    detach_grid(device_grid);
}

void MainWindow::on_openocd_console_stdout(QString text)
{
    // One chunk can yield several actions, carried out in the order found. A kind other than Log
    // opens the command channel.
    const QVector<ConsoleAction> actions = recognise_console_chunk(text);
    for (const ConsoleAction &action : actions) {
        if (action.kind == ConsoleAction::Log)
            append_log(action.log_entry);
        else
            open_command_channel();
    }
}

void MainWindow::open_command_channel()
{
    // A repeated request replaces the earlier channel, so that replies from two sockets never
    // reach the window together.
    if (telnet)
        discard_channel(telnet, this);
    telnet = new CTelnet(nullptr);
    // The slots are wired before connectToHost, which returns at once; success or failure is
    // learned only through these signals.
    connect(telnet, &CTelnet::connectedok, this, &MainWindow::on_connectedok);
    connect(telnet, &CTelnet::receive, this, &MainWindow::on_receive);
    connect(telnet, &QAbstractSocket::errorOccurred, this, &MainWindow::on_error);
    connect(telnet, &CTelnet::erase_start, this, &MainWindow::on_erase_start);
    connect(telnet, &CTelnet::erase_sector, this, &MainWindow::on_erase_sector);
    connect(telnet, &CTelnet::erase_end, this, &MainWindow::on_erase_end);
    connect(telnet, &CTelnet::write_start, this, &MainWindow::on_write_start);
    connect(telnet, &CTelnet::write_page, this, &MainWindow::on_write_page);
    connect(telnet, &CTelnet::write_end, this, &MainWindow::on_write_end);
    connect(telnet, &CTelnet::options_read, this, &MainWindow::on_options_read);
    connect(telnet, &CTelnet::options_write, this, &MainWindow::on_options_write);
    telnet->setReadBufferSize(channel_read_buffer_size);
    telnet->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), telnet_port,
                          QIODevice::ReadWrite);
}

void MainWindow::on_connectedok()
{
    append_log(QStringLiteral("<font color='green'>Connection successful</font>"));
    // Set by the server's banner and not by the bare TCP connection. From here on on_error stays
    // silent, and an end code of 0 counts as an interruption.
    connected = true;
    set_session_actions(true);
    // The checked settings are shown, not the stored texts: a stored speed of "fast" appears as
    // the default "100".
    const DebuggerSettings in_force = launch_settings(read_debugger_settings());
    show_connection_state(true, in_force.driver, in_force.speed);
}

void MainWindow::on_error(QAbstractSocket::SocketError)
{
    // Once the session is up, a socket error logs nothing here; the loss is reported when the
    // server's thread ends.
    if (!connected)
        append_log(QStringLiteral("<font color='red'>connect failed</font>"));
}

// The single place where a session is torn down, whether it failed to start, broke off or was
// ended by Disconnect. The order is thread, channel, message, then the window's state.
void MainWindow::on_openocd_thread_end(int endCode)
{
    // The 0 that follows a -1 may still be queued when the next Connect has started a new
    // run; it must not end that one.
    if (openocd_thread && sender() && sender() != openocd_thread)
        return;
    if (openocd_thread) {
        openocd_thread->disconnect(this);
        // The worker may still be on its way out of run(); only a finished thread may go.
        openocd_thread->wait();
        delete openocd_thread;
        openocd_thread = nullptr;
    }
    if (telnet) {
        discard_channel(telnet, this);
        telnet = nullptr;
    }

    // The message is chosen while connected still tells how far the session got. A 0 is logged
    // only after a successful connection, so the 0 that follows a -1 adds no second message.
    if (endCode == -1)
        append_log(QStringLiteral("<font color='red'>connect error</font>"));
    else if (endCode == -2)
        append_log(QStringLiteral("<font color='red'>file is incomplete</font>"));
    else if (endCode == 0 && connected)
        append_log(QStringLiteral("<font color='red'>device connection interrupted</font>"));

    connected = false;
    set_session_actions(false);
    show_connection_state(false, QString(), QString());
    detach_grid(device_grid);
}

void MainWindow::set_session_actions(bool is_connected)
{
    // Connect and Settings are available only without a session, Disconnect and Option Bytes only
    // with one. Read and Write stay enabled in both states.
    ui->actionConnect->setEnabled(!is_connected);
    ui->actionDisconnect->setEnabled(is_connected);
    ui->actionOption_Bytes->setEnabled(is_connected);
    ui->actionSettings->setEnabled(!is_connected);
    ui->pushButtonRead->setEnabled(true);
    ui->pushButtonWrite->setEnabled(true);
}
