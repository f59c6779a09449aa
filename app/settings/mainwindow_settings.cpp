/*
 * Opens a new settings window over the main window on request.
 */
#include "app/mainwindow.h"
#include "app/settings/settings_widget.h"
#include "app/window_placement.h"

void MainWindow::on_actionSettings_triggered()
{
    show_as_secondary_window(new SettingsWidget(this));
}
