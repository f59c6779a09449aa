// The response dispatcher's rendering of replies and run control: Halt, Resume, Reset.
#include "app/mainwindow.h"

#include "app/log_format.h"
#include "app/message_boxes.h"
#include "core/run_control_operation.h"
#include "target/reply_dispatch.h"

void MainWindow::on_receive(QString text)
{
    // The session reads every reply against the command it answers; the operations take
    // what they need from it, and the log shows it as it always has.
    switch (reply_dispatch::route(target_session->current_command(), text)) {
    case reply_dispatch::Route::Disconnect:
        break; // the session ends itself when the probe is gone
    case reply_dispatch::Route::RenderLines: {
        const QVector<LogEntry> entries = reply_dispatch::render_lines(text);
        for (const LogEntry &entry : entries)
            append_log(format_log_message(entry));
        break;
    }
    case reply_dispatch::Route::MemoryRead:
        break; // the read operation hands its bytes over when it ends
    case reply_dispatch::Route::MemoryWrite:
        handle_write_reply(text);
        break;
    case reply_dispatch::Route::LogPlain:
        append_log(text);
        break;
    }
}

namespace {

void run_control_action(MainWindow *window, bool connected, run_control::Action action,
                        const std::function<void(Operation *)> &run)
{
    if (!connected) {
        message_boxes::warning(window, QStringLiteral("Please connect to device"));
        return;
    }
    run(new RunControlOperation(action));
}

} // namespace

void MainWindow::on_actionHalt_triggered()
{
    run_control_action(this, is_connected(), run_control::Action::Halt,
                       [this](Operation *operation) { run_operation(operation); });
}

void MainWindow::on_actionResume_triggered()
{
    run_control_action(this, is_connected(), run_control::Action::Resume,
                       [this](Operation *operation) { run_operation(operation); });
}

void MainWindow::on_actionReset_triggered()
{
    run_control_action(this, is_connected(), run_control::Action::ResetInit,
                       [this](Operation *operation) { run_operation(operation); });
}
