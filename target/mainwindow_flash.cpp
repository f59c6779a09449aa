// Program, Verify, Erase Chip and the flash driver's progress.
#include "app/mainwindow.h"

#include "app/message_boxes.h"
#include "memory/flash_commands.h"
#include "session/ctelnet.h"

#include <QFileInfo>

void MainWindow::on_actionProgram_triggered()
{
    if (!connected || !telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (file_path.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("Please open a binary file"));
        return;
    }
    // The file may have been moved or deleted since it was opened, so this is checked at each use.
    if (!QFileInfo::exists(file_path)) {
        message_boxes::warning(this, QStringLiteral("File not found"));
        return;
    }
    const QString refusal =
        flash_commands::path_refusal(file_path, flash_commands::PathUse::Program);
    // Refused before the path becomes part of a command line. The text is escaped because it may
    // quote the path, whose characters could be taken for markup.
    if (!refusal.isEmpty()) {
        message_boxes::warning(this, refusal.toHtmlEscaped());
        return;
    }
    // Nothing is awaited here; progress is shown by the erase and write slots below.
    telnet->send_command(flash_commands::program_command(file_path));
}

void MainWindow::on_actionVerify_triggered()
{
    if (!connected || !telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (file_path.isEmpty()) {
        message_boxes::warning(this, QStringLiteral("Please open a binary file"));
        return;
    }
    const QString refusal =
        flash_commands::path_refusal(file_path, flash_commands::PathUse::Verify);
    if (!refusal.isEmpty()) {
        message_boxes::warning(this, refusal.toHtmlEscaped());
        return;
    }
    // Sent as a command of its own ahead of the verify, so that the core is stopped before the
    // flash is compared.
    telnet->send_command(QStringLiteral("halt\r\n"));
    telnet->send_command(flash_commands::verify_command(file_path));
}

void MainWindow::on_actionErase_triggered()
{
    if (!connected || !telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    // Asked only once a connection is there, so that the user never confirms an erase that cannot
    // be sent.
    if (!message_boxes::confirm(this, QStringLiteral("Are you sure to erase the full chip?")))
        return;
    telnet->send_command(flash_commands::erase_command());
}

// The argument is the highest index, not a count: for 16 sectors it is 15, and the bar is full
// when sector 15 is reported.
void MainWindow::on_erase_start(int max_sector_index)
{
    show_progress(QStringLiteral("Erasing..."));
    set_progress_range(0, max_sector_index);
}

void MainWindow::on_erase_sector(int sector_index)
{
    set_progress_value(sector_index);
}

void MainWindow::on_erase_end()
{
    close_progress();
}

// Writing has a progress of its own, counted in pages rather than sectors; 64 pages give a range
// of 0 to 63.
void MainWindow::on_write_start(int max_page_index)
{
    show_progress(QStringLiteral("Programing..."));
    set_progress_range(0, max_page_index);
}

void MainWindow::on_write_page(int page_index)
{
    set_progress_value(page_index);
}

void MainWindow::on_write_end()
{
    close_progress();
}
