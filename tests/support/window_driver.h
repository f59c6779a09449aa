// The one way window tests drive the main window: as the user does, through its actions,
// buttons, grids and log, with everything the window reaches outside itself made private to
// the test.
//
//   WindowDriver w;                       // a window with a chip of its own for the stand-in
//   w.open(w.write_file("fw.bin", bytes));
//   QVERIFY(w.connect());
//   w.trigger("actionProgram");
//   QVERIFY(w.wait_for_log("Verified OK"));
//   // the destructor disconnects, closes the window and puts the environment back
//
// Each driver gives its window a settings file of its own (QZ_VADE32_SETTINGS), a chip state
// file for the debug-server stand-in (QZSIM_STATE), a production record in a folder of its own,
// and answers every message box (Yes unless told otherwise) and file dialog (as told). With
// Server::None the window runs without a debug server: connect() refuses.
#pragma once

#include "app/connection/target_connection.h"
#include "app/loading_widget.h"
#include "app/mainwindow.h"
#include "app/memory/device_page.h"
#include "app/memory/file_page.h"
#include "app/progress_popup.h"
#include "support/file_dialog_answer.h"
#include "support/message_box_recorder.h"
#include "support/record_folder.h"
#include "support/sim_server.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QBrush>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

class WindowDriver {
public:
    enum class Server { StandIn, None };

    explicit WindowDriver(Server server = Server::StandIn);
    ~WindowDriver();
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    MainWindow &window() { return *main_window; }
    const MainWindow &window() const { return *main_window; }
    // Ends the window's session, closes it, and opens a new one on the same settings file,
    // chip and record: what a user sees on the next start.
    void reopen();
    // Destroys the window as it is, unclosed, whatever it has in work: as main() does once the
    // tool's event loop has ended with the window still open (the desktop session ending).
    void destroy_unclosed();

    // --- what lies outside the window ---
    // The window's settings file, and the adapter settings in it.
    QString settings_path() const;
    void set_debugger_settings(const QString &driver, const QString &speed);
    // An environment variable for the debug servers started from now on (the stand-in's
    // QZSIM_* faults); put back as it was when the driver goes. A null value unsets it.
    void set_environment(const char *name, const QByteArray &value);
    QString state_path() const { return state.path(); }
    QString record_path() const { return record.path(); }
    // Files the test hands to the tool, in a folder of the driver's own.
    QString file_path(const QString &name) const { return files.filePath(name); }
    QString write_file(const QString &name, const QByteArray &content);

    // --- message boxes, file dialogs and progress windows ---
    MessageBoxRecorder &boxes() { return box_answers; }
    QStringList box_texts() const { return box_answers.texts(); }
    void answer_boxes_with(QMessageBox::StandardButton answer) { box_answers.answer_with(answer); }
    // From now on each box stays up for `ms` before it is answered, the event loop running
    // meanwhile, as it runs under a modal box while the user reads it.
    void hold_boxes_open(int ms);
    FileDialogAnswer &dialog() { return dialog_answers; }
    // The text of each progress window as it was shown, oldest first.
    QStringList &progress_shown();

    // --- actions and widgets, by object name ---
    QAction *action(const char *name) const;
    void trigger(const char *name);
    QPushButton *button(const char *name) const;
    void click(const char *name);
    QTabWidget *tabs() const;
    template <typename T> T *find(const char *name) const
    {
        return main_window->findChild<T *>(QLatin1String(name));
    }

    // --- the session ---
    // The window's connection part and its session with the debug server.
    TargetConnection &connection() const;
    const Session *session() const { return &connection().session(); }
    // Connect as the user does; true once the command channel's banner arrived.
    bool connect(int timeout_ms = 30000);
    // Disconnect as the user does; true once the session is idle.
    bool disconnect(int timeout_ms = 30000);
    bool wait_for_idle(int timeout_ms = 30000);
    bool is_connected() const;

    // --- the log ---
    QString log() const;
    QString log_html() const;
    // The entries without their time stamps.
    QStringList log_entries() const;
    int count_in_log(const QString &text) const { return log().count(text); }
    bool wait_for_log(const QString &text, int timeout_ms = 20000) const;
    // Waits until the log holds `text` after its first `from` characters.
    bool wait_for_log_after(int from, const QString &text, int timeout_ms = 20000) const;
    // The entries shown in `colour` ("#ff0000", "#008000", "#808080"), without time stamps.
    QStringList entries_in(const QString &colour) const;
    QStringList red_entries() const { return entries_in(QStringLiteral("#ff0000")); }
    // Whether an entry holding `text` is shown in red.
    bool shown_red(const QString &text) const;
    void clear_log();

    // --- the pages: Device (0) and File (1), their grids ---
    // The File tab's part: the open image's path and bytes.
    FilePage &file_page() const;
    // The Device tab's part: the bytes read from the target and the edits typed into them.
    DevicePage &device_page() const;
    QTableView *grid_view(int grid) const;
    QAbstractItemModel *grid_model(int grid) const;
    QString cell_text(int grid, int row, int column) const;
    QBrush cell_background(int grid, int row, int column) const;
    // Types a cell as the user would through the view's editor.
    void type(int grid, int row, int column, const QString &text);
    // The Address column, top to bottom.
    QStringList grid_addresses(int grid) const;

    // --- files and memory, as the user does them ---
    // Opens an image through File > Open.
    void open(const QString &path);
    // Types address and size, clicks Read and waits until the block is in the Device grid.
    bool read(const QString &address, const QString &size, int expected_bytes);
    // Types address and size and clicks Read, without waiting.
    void start_read(const QString &address, const QString &size);
    // The window's progress pop-up, and the one it shows now (null when none).
    ProgressPopup &progress_popup() const;
    LoadingWidget *progress_window() const;
    // Waits until no progress window is shown.
    bool wait_for_no_progress(int timeout_ms = 20000) const;

private:
    void end_window();

    class ProgressWatcher;
    class Environment;

    const Server server;
    std::unique_ptr<Environment> environment;
    QTemporaryDir settings_dir;
    SimStateFile state;
    RecordFolder record;
    QTemporaryDir files;
    MessageBoxRecorder box_answers;
    FileDialogAnswer dialog_answers;
    std::unique_ptr<ProgressWatcher> progress;
    std::unique_ptr<MainWindow> main_window;
};
