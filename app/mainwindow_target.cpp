// Run control: Halt, Resume, Reset.
#include "app/mainwindow.h"

#include "app/message_boxes.h"
#include "core/run_control_operation.h"

namespace {

// The common path of the three actions below: it warns and stops without a connection, otherwise
// it creates the operation and hands it to `run`. The callback is there because run_operation() is
// private to the window and a free function cannot call it.
void run_control_action(MainWindow *window, bool connected, run_control::Action action,
                        const std::function<void(Operation *)> &run)
{
    if (!connected) {
        message_boxes::warning(window, QStringLiteral("Please connect to device"));
        return;
    }
    // Created only after the check, so a refused action leaves no operation behind.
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
