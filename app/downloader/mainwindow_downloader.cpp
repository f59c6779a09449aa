#include "app/downloader/downloader_widget.h"
#include "app/mainwindow.h"
#include "app/window_placement.h"

void MainWindow::on_actionOffline_Downloader_triggered()
{
    auto *window = new DownloaderWidget(this);
    window->show_option_bytes();
    show_as_secondary_window(window);
}
