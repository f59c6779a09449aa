// Offline downloader window: being built.
#include "app/mainwindow.h"

void MainWindow::on_actionOffline_Downloader_triggered() {}
