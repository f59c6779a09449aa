/*
 * Builds the main window, joins its parts by signals and takes them down again. The connection and
 * the pop-up are made early because later parts take them by reference, and the Device page comes
 * after the flash actions for the same reason. What the parts log arrives in on_session_log(),
 * which has it coloured, time-stamped and appended to the console. Both closing the window and
 * destroying it end the sessions while the parts still exist.
 */
#include "app/mainwindow.h"

#include "app/progress_popup.h"

#include "app/connection/target_connection.h"
#include "app/flash_actions.h"
#include "app/loading_widget.h"
#include "app/log_follower.h"
#include "app/log_format.h"
#include "app/memory/device_page.h"
#include "app/memory/file_page.h"
#include "app/message_boxes.h"
#include "server/files_in_force.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace {
const QString idle_caption = QStringLiteral("KelvoryTech 32bit Tool.");
const QString maker_site = QStringLiteral("https://www.kelvorytech.com");
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    Q_INIT_RESOURCE(resources);

    ui->setupUi(this);
    setWindowTitle(QStringLiteral(QZ_PRODUCT_TITLE));
    resize(1000, 700);
    // QSplitter scales these sizes to the room it has, so they stand for a 70 to 30 split at any
    // window size.
    ui->splitter->setSizes({70000, 30000});
    // No pointer is kept, as the follower is a child of the log view and is deleted with it.
    new LogFollower(ui->textBrowserLog);

    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item{border: 0px}"));
    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setStyleSheet(QStringLiteral("margin-left:5px;margin-bottom:5px;"));
    status_label->setText(idle_caption);
    statusBar()->addWidget(status_label, 0);
    connection = new TargetConnection(ui->actionConnect, ui->actionDisconnect, statusBar(), this);
    // There is no session yet; on_session_state() enables this action once the target is
    // connected.
    ui->actionOption_Bytes->setEnabled(false);
    ui->actionCompare->setEnabled(false);

    popup = new ProgressPopup(this, ui->actionDisconnect);
    connect(connection, &TargetConnection::logged, this, &MainWindow::on_session_log);
    connect(connection, &TargetConnection::state_changed, this, &MainWindow::on_session_state);

    assign_standard_keys();
    setAcceptDrops(true);
    fill_recent_files_menu();
    connect(ui->menuRecentFiles, &QMenu::aboutToShow, this, &MainWindow::fill_recent_files_menu);
    production_panel = new ProductionPanel(*connection, ui->menuView, ui->actionClearLogs,
                                           ui->toolBar, ui->actionSettings, this);
    connect(production_panel, &ProductionPanel::logged, this, &MainWindow::on_session_log);
    flash_actions =
        new FlashActions(*connection, *production_panel, *popup, ui->actionSkipUnchanged, this);
    connect(flash_actions, &FlashActions::logged, this, &MainWindow::on_session_log);

    file_page = new FilePage(
        {ui->tableViewFile, ui->tabWidget, file_grid, status_label, ui->actionFlashImage}, *popup,
        this);
    connect(file_page, &FilePage::logged, this, &MainWindow::on_session_log);
    device_page =
        new DevicePage({ui->tableViewDevice, ui->tabWidget, device_grid, ui->lineEditAddress,
                        ui->lineEditSize, ui->pushButtonRead, ui->pushButtonWrite},
                       *connection, *flash_actions, *popup, this);
    connect(device_page, &DevicePage::logged, this, &MainWindow::on_session_log);
    connect(flash_actions, &FlashActions::flash_erased, device_page,
            &DevicePage::forget_erased_flash);
    connect(flash_actions, &FlashActions::compared, this, &MainWindow::show_comparison);
    ui->tabWidget->setCurrentIndex(0);

    // Called after the panel's logged signal is connected, so that anything it logs reaches the
    // console.
    production_panel->report_config_error();
    restore_placement();
}

MainWindow::~MainWindow()
{
    // First, while every part is whole: what the sessions still had in work ends and is told
    // now, and nothing of theirs is left to reach a part already gone.
    end_sessions();
    // The parts are children of the window and outlive the form deleted below, so a late signal
    // from the connection must no longer reach slots that use the form.
    connection->disconnect(this);
    delete ui;
}

void MainWindow::append_log(const QString &message)
{
    ui->textBrowserLog->append(format_log_entry(QDateTime::currentDateTime(), message));
}

void MainWindow::on_session_log(const LogEntry &entry)
{
    append_log(format_log_message(entry));
}

void MainWindow::on_actionClearLogs_triggered()
{
    ui->textBrowserLog->clear();
}

void MainWindow::on_actionDevice_triggered()
{
    ui->tabWidget->setCurrentIndex(0);
}

void MainWindow::on_actionFile_triggered()
{
    ui->tabWidget->setCurrentIndex(1);
}

void MainWindow::on_actionAbout_triggered()
{
    // Which files are in force, since an installed copy keeps them elsewhere than a portable one.
    QString files;
    // The lines become part of an HTML text, so characters such as & and < in a path must be
    // escaped.
    for (const QString &line : files_in_force::lines())
        files += QStringLiteral("<br>") + line.toHtmlEscaped();
    // One arg() call fills both places, so a "%1" inside a file path is left as it is.
    message_boxes::about(
        this,
        QStringLiteral(QZ_PRODUCT_TITLE "<br><a href=\"%1\">%1</a><br>%2").arg(maker_site, files));
}

void MainWindow::on_actionExit_triggered()
{
    // Exit ends the tool whatever else is open: a progress pop-up or a secondary window
    // must not keep the process, or its server, alive.
    popup->close();
    // close() runs closeEvent() and returns false when the user chooses to keep unwritten edits;
    // the tool then goes on running.
    if (close())
        QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Asked before anything is ended, so that a refusal leaves the session and the secondary
    // windows as they were.
    if (!device_page->may_discard_edits(QStringLiteral("Exit"))) {
        event->ignore();
        return;
    }
    // The destructor calls this again; a connection that is idle by then is not waited for a
    // second time.
    end_sessions();
    store_placement();
    event->accept();
}
