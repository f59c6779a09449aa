// Connect, Disconnect and how the window follows its connection's state.
#include "app/mainwindow.h"

#include "app/progress_popup.h"

#include "app/connection/target_connection.h"
#include "app/flash_actions.h"
#include "app/loading_widget.h"
#include "app/memory/device_page.h"
#include "core/operation.h"
#include "ui_mainwindow.h"

bool MainWindow::is_connected() const
{
    return connection->is_connected();
}

void MainWindow::on_actionConnect_triggered()
{
    connection->connect_to_target();
}

void MainWindow::on_actionDisconnect_triggered()
{
    if (connection->is_idle())
        return;
    connection->disconnect_from_target();
    device_page->stop_editing();
}

void MainWindow::on_session_state(Session::State state)
{
    switch (state) {
    case Session::State::Starting:
        // Settings waits until the server ends.
        ui->actionOption_Bytes->setEnabled(false);
        ui->actionSettings->setEnabled(false);
        break;
    case Session::State::Connected:
        set_session_actions(true);
        break;
    case Session::State::Idle:
        set_session_actions(false);
        // Whatever the session was doing is over; no pop-up may wait for it.
        popup->close();
        break;
    }
}

void MainWindow::end_sessions()
{
    // The secondary windows go first: a station's run stops and its server ends with it, an
    // editor that waits for a verdict is no longer there to show one.
    for (QWidget *window : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (window->isWindow() && window != popup->current() && window->isVisible())
            window->close();
    popup->close();
    if (!connection->is_idle()) {
        connection->end_and_wait();
        device_page->stop_editing();
    }
}

void MainWindow::set_session_actions(bool is_connected)
{
    ui->actionOption_Bytes->setEnabled(is_connected);
    update_compare_action();
    ui->actionSettings->setEnabled(!is_connected);
}

void MainWindow::run_operation(Operation *operation)
{
    flash_actions->run(operation);
}
