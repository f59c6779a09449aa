// The response dispatcher and run control: Halt, Resume, Reset.
#include "app/mainwindow.h"

#include "app/message_boxes.h"
#include "session/ctelnet.h"
#include "target/reply_dispatch.h"

namespace {

// Shared by the three run-control actions, so that none of them sends without a connection. The
// window serves only as the parent of the warning.
void send_run_control(MainWindow *window, bool connected, CTelnet *telnet, const QString &command)
{
    if (!connected || !telnet) {
        message_boxes::warning(window, QStringLiteral("Please connect to device"));
        return;
    }
    telnet->send_command(command);
}

} // namespace

void MainWindow::on_receive(QString text)
{
    // Without a channel the command is empty and the reply is routed by its text alone.
    const QString command = telnet ? telnet->current_command() : QString();
    switch (reply_dispatch::route(command, text)) {
    case reply_dispatch::Route::Disconnect:
        on_actionDisconnect_triggered();
        break;
    case reply_dispatch::Route::RenderLines: {
        // One reply can give several log entries or none, as lines may be dropped.
        const QStringList entries = reply_dispatch::render_lines(text);
        for (const QString &entry : entries)
            append_log(entry);
        break;
    }
    case reply_dispatch::Route::MemoryRead:
        handle_read_reply(text);
        break;
    case reply_dispatch::Route::MemoryWrite:
        handle_write_reply(text);
        break;
    case reply_dispatch::Route::LogPlain:
        append_log(text);
        break;
    }
}

void MainWindow::on_actionHalt_triggered()
{
    // "targets" follows in the same string, so the target's state after the halt is reported too;
    // Resume and Reset do the same.
    send_run_control(this, connected, telnet, QStringLiteral("halt\r\ntargets\r\n"));
}

void MainWindow::on_actionResume_triggered()
{
    send_run_control(this, connected, telnet, QStringLiteral("resume\r\ntargets\r\n"));
}

void MainWindow::on_actionReset_triggered()
{
    // "reset init" resets the chip, halts it and runs the target's init handlers, so the program
    // does not start running.
    send_run_control(this, connected, telnet, QStringLiteral("reset init\r\ntargets\r\n"));
}
