// Option bytes editor: being built.
#include "app/mainwindow.h"

void MainWindow::on_actionOption_Bytes_triggered() {}
void MainWindow::on_options_read(QString) {}
void MainWindow::on_options_write(QString) {}
