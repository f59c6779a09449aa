#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/record/production_panel.h"
#include "core/session.h"
#include "memory/byte_document.h"
#include "memory/flash_image.h"
#include "server/flash_commands.h"

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
class QLabel;
class QModelIndex;
class QTableView;
QT_END_NAMESPACE

class FlashActions;
class LoadingWidget;
class ProgressPopup;
class QCenterItemModel;
class TargetConnection;
enum class CellMark;
class Operation;
class WriteOptionBytesOperation;
struct OperationProgress;
struct OptionBytes;

// The one main window: a front end on the core's session, composed of parts that own their
// state (the connection, the progress pop-up, the production panel, the flash actions) and
// hear each other through the connections made here. Its slots forward to those parts; the
// grids and the other windows' slots lie beside it in the sub-folders (memory/, optionbytes/,
// settings/, downloader/).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The log console.
    void append_log(const QString &message);

    // Hex grids: fill_grid and apply_cell_edit take one of these.
    enum Grid : int { device_grid = 0, file_grid = 1 };
    void setup_grid(QTableView *view);
    // Shows the grid's document afresh, the File grid's as the View menu chooses.
    void fill_grid(int grid);
    void apply_cell_edit(int grid, const QModelIndex &index);
    bool load_file(const QString &path);

    // Opens an image as File > Open does once its dialog has answered: from the dialog, a drop
    // onto the window, the command line and File > Recent Files.
    void open_image_file(const QString &path);

    // The image opened last (File > Open), empty when none.
    const QString &image_path() const { return file_path; }

    // Opens the option-bytes editor on the words of a read reply, as Option Bytes does once
    // its read has answered; nothing when the reply has none.
    void open_option_bytes_editor(const QString &reply);

    // What the grids hold: the bytes read from the target with the edits typed into the
    // Device grid, and the open file's bytes as read at Open with the File grid's edits.
    const ByteDocument &device_document() const { return device_memory; }
    const ByteDocument &file_document() const { return file_bytes; }

    // Shows `bytes` in the File grid as an opened file's bytes would be.
    void show_file_bytes(const QByteArray &bytes);
    // Shows `bytes` in the Device grid as a finished read from `address` leaves them; the
    // read's fields as typed name the file Save As proposes.
    void show_device_read(const QByteArray &bytes, quint32 address,
                          const QString &address_text = QString(),
                          const QString &size_text = QString());

private:
    Ui::MainWindow *ui;
    TargetConnection *connection;
    QString file_path;
    ProgressPopup *popup;
    QLabel *status_label = nullptr;
    // The Device grid's bytes: one block after Read, the image's ranges after Compare.
    ByteDocument device_memory;
    // The File grid's: the file's own bytes, or with Flash Image the image read from them.
    ByteDocument file_bytes;
    ByteDocument image_bytes;
    QString read_size_text;
    QString read_address_text;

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
    void on_itemFileChanged(const QModelIndex &index);
    void on_itemDeviceChanged(const QModelIndex &index);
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
    // --- memory/: the grids ---
    QTableView *grid_view(int grid) const;
    QCenterItemModel *grid_model(int grid) const;
    void attach_grid(int grid);
    void detach_grid(int grid);
    void paint_device_cell(const PendingEdit &edit, CellMark mark);
    ByteDocument &grid_document(int grid);
    void show_device_tab_modified(bool modified);
    // Asks before `action` drops Device-grid edits not yet written to the target; true when
    // there are none or the user lets them go.
    bool may_discard_device_edits(const QString &action);
    // After Erase Chip: a Device grid that shows flash bytes shows nothing rather than
    // contents the chip no longer holds.
    void forget_erased_flash();
    bool save_bytes(const QString &path, const QByteArray &bytes, int *error = nullptr);
    // The File tab shows the file's bytes, or with the View menu's Flash Image the image at
    // its flash addresses; the image is read from the file's bytes when first shown, its
    // bytes kept (and edited) in image_bytes.
    void restore_file_view();
    FlashImage file_image();
    void forget_file_image();
    QString file_image_log();
    bool flash_image_view = false;
    FlashImage file_image_reading; // the reading's ranges and error; its bytes are image_bytes'
    bool file_image_read = false;
    void start_read(quint32 address, quint32 size);
    void apply_read_reply(quint32 address, const QByteArray &bytes, const QStringList &failures);
    // Compare with Device: wants a connection and an open file.
    void update_compare_action();
    // Reads the image's ranges and marks the bytes that differ: when the chip's checksums
    // did not all match, or could not be computed.
    void compare_by_reading(const FlashImage &image, const QString &path);
    void show_comparison(const FlashImage &image, const QString &path, const QByteArray &device,
                         const OperationResult &result);
    FlashActions *flash_actions;
    // --- optionbytes/ ---
    // Writes the option bytes; null when there is no connection to write them through. The
    // editor hears the server's verdict from the operation's finished signal.
    WriteOptionBytesOperation *write_option_bytes(const OptionBytes &words);
    // --- downloader/ ---
    // As run_operation, with the record written before the operation's reply reaches the log.
    void run_recorded_operation(Operation *operation, const ProductionPanel::Run &run);
    // Compare with Device reads the chip and decides in the window: recorded there.
    QElapsedTimer compare_clock;
    ProductionPanel *production_panel;
};
