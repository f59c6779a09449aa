#pragma once

#include "core/auto_run.h"
#include "core/session.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace record {
class ProductionRecord;
}

// Target > "Automatic Mode...": a station that programs board after board with the window's
// own server. The user picks the image, a serial scheme, the option bytes written after a
// good verify and Skip Unchanged; the window shows the loop's state in large letters, the
// counters and the last boards. It only wires and shows: the loop is the core's AutoRun.
class AutoModeWindow : public QWidget {
    Q_OBJECT

public:
    // `image_path`: the main window's open file, proposed as the image; may be empty.
    explicit AutoModeWindow(const QString &image_path, QWidget *parent = nullptr);
    ~AutoModeWindow() override;

    // The run in work or the last one; null before the first Start. A child of the window.
    const AutoRun *auto_run() const { return run; }

    // The choices of the option-bytes box, by index.
    enum OptionsAfter { NoOptionBytes = 0, ReadProtectionLevel1 = 1 };

    bool is_running() const { return run && run->is_running(); }
    const Session &station_session() const { return session; }

signals:
    // The run's log, without its presence polls: the main window's log console shows it.
    void log_entry(const LogEntry &entry);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build_widgets();
    void fill_schemes();
    void choose_image();
    void start_or_stop();
    void start_run();
    bool settings_from_widgets(AutoRunSettings *settings);
    void set_inputs_enabled(bool enabled);
    void show_state();
    void show_counters(int passed, int failed, int total);
    void add_result(const AutoBoardResult &result);
    // The main window's log hears of each board as it goes: its states, its serial number,
    // its result and why it failed.
    void log_state(AutoRun::State state);
    void log_result(const AutoBoardResult &result);
    void on_finished(AutoRun::Ending ending, const QString &message);

    Session session;
    std::unique_ptr<record::ProductionRecord> production;
    AutoRun *run = nullptr; // a child, so that watchers can find it; deleted before session

    QLineEdit *image_edit = nullptr;
    QPushButton *image_button = nullptr;
    QComboBox *scheme_combo = nullptr;
    QComboBox *options_combo = nullptr;
    QCheckBox *skip_unchanged_box = nullptr;
    QLabel *state_label = nullptr;
    QLabel *counters_label = nullptr;
    QLabel *message_label = nullptr;
    QListWidget *results_list = nullptr;
    QPushButton *start_button = nullptr;
};
