// Hex grids, image files and device memory read/write: being built.
#include "app/mainwindow.h"

#include <QTableView>

void MainWindow::setup_grid(QTableView *) {}
void MainWindow::fill_grid(int, quint32) {}
void MainWindow::apply_cell_edit(int, QStandardItem *) {}
void MainWindow::load_file(const QString &) {}
void MainWindow::handle_read_reply(const QString &) {}
void MainWindow::handle_write_reply(const QString &) {}
void MainWindow::on_itemFileChanged(QStandardItem *) {}
void MainWindow::on_itemDeviceChanged(QStandardItem *) {}
void MainWindow::on_actionFileOpen_triggered() {}
void MainWindow::on_actionFileClose_triggered() {}
void MainWindow::on_actionFileSaveAs_triggered() {}
void MainWindow::on_pushButtonRead_clicked(bool) {}
void MainWindow::on_pushButtonWrite_clicked(bool) {}
