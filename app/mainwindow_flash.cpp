// Program, Verify (by checksums or by reading back), Erase Chip and Skip Unchanged: the flash
// actions' own, on the File tab's image.
#include "app/mainwindow.h"

#include "app/flash_actions.h"
#include "app/memory/file_page.h"

void MainWindow::on_actionProgram_triggered()
{
    flash_actions->program(file_page->path());
}

void MainWindow::on_actionSkipUnchanged_triggered(bool checked)
{
    flash_actions->set_skip_unchanged(checked);
}

void MainWindow::on_actionVerify_triggered()
{
    flash_actions->verify(file_page->path());
}

void MainWindow::on_actionVerifyReadBack_triggered()
{
    flash_actions->verify_by_reading_back(file_page->path());
}

void MainWindow::on_actionErase_triggered()
{
    flash_actions->erase();
}

void MainWindow::run_recorded_operation(Operation *operation, const ProductionPanel::Run &run)
{
    flash_actions->run_recorded(operation, run);
}
