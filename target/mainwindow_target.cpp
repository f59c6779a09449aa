// Response dispatcher and run control: being built.
#include "app/mainwindow.h"

void MainWindow::on_receive(QString) {}
void MainWindow::on_actionHalt_triggered() {}
void MainWindow::on_actionResume_triggered() {}
void MainWindow::on_actionReset_triggered() {}
