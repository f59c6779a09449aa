#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include "app/record/production_panel.h"
#include "core/session.h"

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
class QLabel;
QT_END_NAMESPACE

class DevicePage;
class FilePage;
class FlashActions;
class ProgressPopup;
class TargetConnection;
class Operation;
class WriteOptionBytesOperation;
struct FlashImage;
struct OptionBytes;

// The one main window: a front end on the core's session, composed of parts that own their
// state (the connection, the File and Device pages, the progress pop-up, the production
// panel, the flash actions) and hear each other through the connections made here. Its slots
// forward to those parts; the other windows' slots lie beside it in the sub-folders
// (optionbytes/, settings/, downloader/, automode/).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The tabs of the Device and File pages.
    enum Grid : int { device_grid = 0, file_grid = 1 };

    // Opens an image as File > Open does once its dialog has answered: from the dialog, a drop
    // onto the window, the command line and File > Recent Files.
    void open_image_file(const QString &path);

private:
    Ui::MainWindow *ui;
    TargetConnection *connection;
    ProgressPopup *popup;
    QLabel *status_label = nullptr;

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
    void on_actionVerifyReadBack_triggered();
    void on_actionCompare_triggered();
    void on_actionHalt_triggered();
    void on_actionResume_triggered();
    void on_actionReset_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_actionOffline_Downloader_triggered();
    void on_actionAutomatic_Mode_triggered();
    void on_actionReadMemory_triggered();
    void on_pushButtonRead_clicked(bool checked);
    void on_pushButtonWrite_clicked(bool checked);
    void on_actionFlashImage_triggered(bool checked);
    void on_actionSkipUnchanged_triggered(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Session helpers (session/). set_session_actions switches the actions for the connected
    // state; run_operation hands an operation to the session.
    bool is_connected() const;
    void on_session_state(Session::State state);
    void on_session_log(const LogEntry &entry);
    void set_session_actions(bool is_connected);
    // Closes the secondary windows and ends the window's session, waiting until its server is
    // gone; what the session had in work ends while the window is whole (closing, leaving).
    void end_sessions();
    void run_operation(Operation *operation);
    // Adds a line, time-stamped, to the log console.
    void append_log(const QString &message);

    // Private helpers below, one block per part of the window.
    // --- keys, recent files, the connection in the status bar ---
    void assign_standard_keys();
    void remember_recent_file(const QString &path);
    // Where the next Open or Save As starts: the folder of the file opened or saved last.
    void remember_file_folder(const QString &path);
    void fill_recent_files_menu();
    // Where the window was left, from the settings file: restored at construction where it is
    // still on a screen, stored again on close.
    void restore_placement();
    void store_placement();
    // --- memory/: the File and Device pages ---
    FilePage *file_page;
    DevicePage *device_page;
    // Compare with Device: wants a connection and an open file.
    void update_compare_action();
    // Compare with Device read the chip: its bytes shown and the differences marked.
    void show_comparison(const FlashImage &image, const QString &image_path,
                         const QByteArray &device, const QVector<quint64> &differing);
    FlashActions *flash_actions;
    // --- optionbytes/ ---
    // Opens the option-bytes editor on the words of a read reply, once Option Bytes' read
    // has answered; nothing when the reply has none.
    void open_option_bytes_editor(const QString &reply);
    // Writes the option bytes; null when there is no connection to write them through. The
    // editor hears the server's verdict from the operation's finished signal.
    WriteOptionBytesOperation *write_option_bytes(const OptionBytes &words);
    // --- downloader/ ---
    // As run_operation, with the record written before the operation's reply reaches the log.
    void run_recorded_operation(Operation *operation, const ProductionPanel::Run &run);
    ProductionPanel *production_panel;
};
