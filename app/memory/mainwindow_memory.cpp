// The File and Device pages: the window's slots forward to them.
#include "app/mainwindow.h"

#include "app/connection/target_connection.h"
#include "app/flash_actions.h"
#include "app/memory/device_page.h"
#include "app/memory/file_dialogs.h"
#include "app/memory/file_page.h"
#include "memory/flash_image.h"
#include "settings/debugger_settings.h"
#include "settings/file_folder.h"
#include "ui_mainwindow.h"

#include <QFileInfo>

void MainWindow::on_actionFileOpen_triggered()
{
    const QString path = file_dialogs::open_image(this, read_file_folder(settings_file_path()));
    if (path.isEmpty())
        return;
    open_image_file(path);
}

void MainWindow::open_image_file(const QString &path)
{
    if (!file_page->open(path))
        return;
    update_compare_action();
    remember_recent_file(path);
    remember_file_folder(path);
}

void MainWindow::on_actionFileClose_triggered()
{
    file_page->close();
    update_compare_action();
}

void MainWindow::on_actionFlashImage_triggered(bool checked)
{
    file_page->show_flash_image(checked);
}

void MainWindow::on_actionFileSaveAs_triggered()
{
    const QString folder = read_file_folder(settings_file_path());
    const QString saved = ui->tabWidget->currentIndex() == file_grid ? file_page->save_as(folder)
                                                                     : device_page->save_as(folder);
    if (!saved.isEmpty())
        remember_file_folder(saved);
}

void MainWindow::remember_file_folder(const QString &path)
{
    write_file_folder(QFileInfo(path).absolutePath(), settings_file_path());
}

void MainWindow::on_pushButtonRead_clicked(bool)
{
    device_page->read();
}

void MainWindow::on_pushButtonWrite_clicked(bool)
{
    device_page->write();
}

void MainWindow::update_compare_action()
{
    ui->actionCompare->setEnabled(is_connected() && file_page->is_open());
}

void MainWindow::on_actionCompare_triggered()
{
    if (!is_connected() || !file_page->is_open())
        return; // the action is off then; a queued trigger may still come
    const FlashImage image = file_page->image();
    if (!image.error.isEmpty() || image.is_empty()) {
        on_session_log(file_page->image_log());
        return;
    }
    if (!device_page->may_discard_edits(QStringLiteral("Compare with Device")))
        return;
    flash_actions->compare(image, file_page->path());
}

void MainWindow::show_comparison(const FlashImage &image, const QString &image_path,
                                 const QByteArray &device, const QVector<quint64> &differing)
{
    device_page->show_compared(device, image.ranges, differing);
    file_page->mark_differences(image_path, differing);
}
