#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include "memory/pending_edit.h"

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
class QColor;
class QLabel;
class QStandardItem;
class QStandardItemModel;
class QTableView;
QT_END_NAMESPACE

class LoadingWidget;
class CTelnet;
class COpenOCDThread;

// The one main window. It owns the session state and the command slots; each subsystem's
// slots live in that subsystem's folder (session/, memory/, target/, optionbytes/, ...).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Log console and progress window.
    void append_log(const QString &message);
    void show_progress(const QString &text);
    void set_progress_range(int minimum, int maximum);
    void set_progress_value(int value);
    void close_progress();

    // Hex grids: fill_grid and apply_cell_edit take one of these.
    static constexpr int device_grid = 0;
    static constexpr int file_grid = 1;
    void setup_grid(QTableView *view);
    void fill_grid(int grid, quint32 base_address);
    void apply_cell_edit(int grid, QStandardItem *item);
    void load_file(const QString &path);

    // Opens an image as File > Open does once its dialog has answered: from the dialog, a drop
    // onto the window, the command line and File > Recent Files.
    void open_image_file(const QString &path);

    // The right side of the status bar: "Not connected", or the adapter driver and clock in
    // force ("Connected: CMSIS-DAP, 1 MHz"); `speed_khz` is the clock as the settings keep it.
    void show_connection_state(bool is_connected, const QString &driver, const QString &speed_khz);

    // Command channel.
    void open_command_channel();
    void handle_read_reply(const QString &text);
    void handle_write_reply(const QString &text);

    LoadingWidget *loading_widget = nullptr;
    QLabel *status_label = nullptr;
    QString file_path;
    QByteArray file_bytes;
    QByteArray device_bytes;
    quint32 device_base_address = 0;
    QString read_size_text;
    QString read_address_text;
    QMap<quint32, PendingEdit> pending_edits;

private:
    Ui::MainWindow *ui;

public:
    CTelnet *telnet = nullptr;
    COpenOCDThread *openocd_thread = nullptr;
    bool connected = false;
    int options_write_result = 0; // 0 none, 1 success, 2 error

public slots:
    void on_actionClearLogs_triggered();
    void on_actionFileOpen_triggered();
    void on_actionConnect_triggered();
    void on_actionDisconnect_triggered();
    void on_actionOption_Bytes_triggered();
    void on_actionErase_triggered();
    void on_actionProgram_triggered();
    void on_actionDevice_triggered();
    void on_actionFile_triggered();
    void on_actionFileClose_triggered();
    void on_actionExit_triggered();
    void on_actionFileSaveAs_triggered();
    void on_actionVerify_triggered();
    void on_actionHalt_triggered();
    void on_actionResume_triggered();
    void on_actionReset_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_actionOffline_Downloader_triggered();
    void on_actionReadMemory_triggered();
    void on_pushButtonRead_clicked(bool checked);
    void on_pushButtonWrite_clicked(bool checked);
    void on_itemFileChanged(QStandardItem *item);
    void on_itemDeviceChanged(QStandardItem *item);
    void on_receive(QString text);
    void on_connectedok();
    void on_error(QAbstractSocket::SocketError socketError);

public:
    // Connected explicitly to the channel's and the launcher's signals; kept out of the slot
    // table because their names read like "on_<object>_<signal>" to the form's automatic
    // connection, which would warn about each at start-up.
    void on_erase_start(int max_sector_index);
    void on_erase_sector(int sector_index);
    void on_erase_end();
    void on_write_start(int max_page_index);
    void on_write_page(int page_index);
    void on_write_end();
    void on_options_read(QString option_bytes);
    void on_options_write(QString write_message);
    void on_openocd_console_stdout(QString text);
    void on_openocd_thread_end(int endCode);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Session helpers (session/). end_session_on_close stops a running server before the
    // window goes away; set_session_actions switches the actions for the connected state.
    void end_session_on_close();
    void set_session_actions(bool is_connected);

    // Per-subsystem private helpers go below, in one block per subsystem.
    // --- app/: keys, recent files, the connection in the status bar ---
    void assign_standard_keys();
    void remember_recent_file(const QString &path);
    void fill_recent_files_menu();
    QLabel *connection_label = nullptr;
    // --- memory/ ---
    QTableView *grid_view(int grid) const;
    QStandardItemModel *grid_model(int grid) const;
    void attach_grid(int grid);
    void detach_grid(int grid);
    void paint_device_cell(const PendingEdit &edit, const QColor &colour);
    bool save_bytes(const QString &path, const QByteArray &bytes);
    // Bumped by every fill and by Close, so that a fill whose event passes started a newer
    // fill (or emptied the grid) stops instead of adding stale rows.
    int grid_fill_generation[2] = {0, 0};
    // --- target/ ---
    // --- optionbytes/ ---
    // --- downloader/ ---
};
