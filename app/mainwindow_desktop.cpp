// What users of desktop tools expect of the main window: standard keys, files dropped onto it,
// File > Recent Files, the connection and the core's state on the right of the status bar,
// and the window placed where the user left it.
#include "app/mainwindow.h"

#include "app/image_drop.h"
#include "app/window_placement.h"
#include "settings/adapter_text.h"
#include "settings/recent_files.h"
#include "settings/window_settings.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>

namespace {

// The desktop's binding for `key`; where the desktop has none (Save As outside KDE and GNOME),
// the common one.
QList<QKeySequence> standard_keys(QKeySequence::StandardKey key, const char *common)
{
    const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    return keys.isEmpty() ? QList<QKeySequence>{QKeySequence(QLatin1String(common))} : keys;
}

} // namespace

void MainWindow::assign_standard_keys()
{
    // The keys of Connect, Read Memory, Program and Verify are in the form; these follow the
    // desktop's own bindings.
    ui->actionFileOpen->setShortcuts(standard_keys(QKeySequence::Open, "Ctrl+O"));
    ui->actionFileSaveAs->setShortcuts(standard_keys(QKeySequence::SaveAs, "Ctrl+Shift+S"));
    ui->actionExit->setShortcuts(standard_keys(QKeySequence::Quit, "Ctrl+Q"));
}

void MainWindow::on_actionReadMemory_triggered()
{
    ui->tabWidget->setCurrentIndex(device_grid);
    ui->pushButtonRead->click(); // a read already under way keeps the button disabled
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!dropped_image_path(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = dropped_image_path(event->mimeData()->urls());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    open_image_file(path);
}

void MainWindow::remember_recent_file(const QString &path)
{
    const QString store = settings_file_path();
    write_recent_files(
        with_recent_file(read_recent_files(store), QFileInfo(path).absoluteFilePath()), store);
    fill_recent_files_menu();
}

void MainWindow::fill_recent_files_menu()
{
    QMenu *menu = ui->menuRecentFiles;
    menu->clear();
    const QStringList files = read_recent_files(settings_file_path());
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString text = QDir::toNativeSeparators(path);
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text));
        // A file gone since it was opened stays listed, but cannot be chosen.
        action->setEnabled(QFileInfo(path).isFile());
        connect(action, &QAction::triggered, this, [this, path] { open_image_file(path); });
    }
    menu->setEnabled(!files.isEmpty());
}

void MainWindow::restore_placement()
{
    const std::optional<WindowPlacement> left = read_window_placement();
    if (!left)
        return;
    // A rectangle no screen shows any more (a screen unplugged, a smaller one) is dropped:
    // the window opens where it would on a first start, maximized if it was.
    if (is_placeable(left->normal, available_screen_areas()))
        setGeometry(left->normal);
    if (left->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::store_placement()
{
    // The normal rectangle, so that a window closed maximized comes back to it when the user
    // restores it.
    write_window_placement({normalGeometry(), isMaximized()});
}
