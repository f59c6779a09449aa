// Program, Verify, Erase Chip and their progress: being built.
#include "app/mainwindow.h"

void MainWindow::on_actionErase_triggered() {}
void MainWindow::on_actionProgram_triggered() {}
void MainWindow::on_actionVerify_triggered() {}
void MainWindow::on_erase_start(int) {}
void MainWindow::on_erase_sector(int) {}
void MainWindow::on_erase_end() {}
void MainWindow::on_write_start(int) {}
void MainWindow::on_write_page(int) {}
void MainWindow::on_write_end() {}
