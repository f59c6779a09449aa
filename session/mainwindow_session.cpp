// Connect, Disconnect and the console monitor: being built.
#include "app/mainwindow.h"

void MainWindow::on_actionConnect_triggered() {}
void MainWindow::on_actionDisconnect_triggered() {}
void MainWindow::open_command_channel() {}
void MainWindow::on_connectedok() {}
void MainWindow::on_error(QAbstractSocket::SocketError) {}
void MainWindow::on_openocd_console_stdout(QString) {}
void MainWindow::on_openocd_thread_end(int) {}
void MainWindow::end_session_on_close() {}
void MainWindow::set_session_actions(bool) {}
void MainWindow::detach_device_grid() {}
