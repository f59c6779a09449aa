// Target > "Automatic Mode...".
#include "app/mainwindow.h"

#include "app/connection/target_connection.h"

#include "app/automode/automode_window.h"
#include "app/memory/file_page.h"
#include "app/message_boxes.h"
#include "app/window_placement.h"

void MainWindow::on_actionAutomatic_Mode_triggered()
{
    // The station starts the window's server itself, on the port Connect uses.
    if (!connection->is_idle()) {
        message_boxes::info(this, QStringLiteral("Disconnect before starting Automatic Mode."));
        return;
    }
    auto *window = new AutoModeWindow(file_page->path(), this);
    connect(window, &AutoModeWindow::log_entry, this, &MainWindow::on_session_log);
    show_as_secondary_window(window);
}
