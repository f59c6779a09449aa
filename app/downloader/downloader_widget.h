#pragma once

#include "optionbytes/option_bytes.h"

#include <QString>
#include <QTimer>
#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class DownloaderWidget;
}
QT_END_NAMESPACE

class MountTableWatcher;

// Prepares the offline downloader: finds it among the removable drives, follows its
// plugging and unplugging, shows its configuration file and writes the chosen image, mode
// and option bytes onto it.
class DownloaderWidget : public QWidget {
    Q_OBJECT

public:
    explicit DownloaderWidget(QWidget *parent = nullptr);
    ~DownloaderWidget() override;

    void init_combo_boxes();
    void set_settings_disabled(bool disabled);
    void show_option_bytes();
    OptionBytes read_option_bytes() const;

    // One scan of the removable drives; brings the connection state up to date. Runs once
    // shortly after the window is built and again on every change of the mount table.
    void check_downloader();

    // Shows the configuration of the downloader mounted at `drive`, waiting up to two seconds
    // (on a timer) for its file to appear; the settings are then enabled.
    void load_downloader_config(const QString &drive);
    // False when a key or the new image could not be written, or when what was written could
    // not be made durable on the device; the old image then stays, named by the file.
    bool save_downloader_config(const OptionBytes &words, const QString &mode,
                                const QString &baud_text, const QString &clock_text);
    void show_program_file_info(const QString &path, const QString &name);

private slots:
    void on_pushButton_Apply_clicked(bool checked);
    void on_pushButton_Cancel_clicked(bool checked);
    void on_pushButton_SelectNew_clicked(bool checked);
    void on_pushButton_Reset_clicked(bool checked);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void test_config_file();
    void apply_downloader_config(const QString &config_path);
    void set_status_line(const QString &text, const QString &style);
    // Drops the image chosen with Select New and the one recorded from the last device.
    void forget_pending_choice();
    // Appends `note` (which words took their reset values) to the status line, in red.
    void add_reset_words_note(const QString &note);
    // Asks before words that turn read protection on go to the device; false for No.
    bool protection_confirmed(const OptionBytes &words);

    Ui::DownloaderWidget *ui;
    MountTableWatcher *mount_watcher = nullptr;
    OptionBytes option_words;
    QString drive_name;
    QString prog_file_name;
    QString new_prog_file_path;
    int scan_timer_id = 0;
    QTimer config_wait;
    int config_tests_done = 0;
    bool device_present = false; // a downloader was found by the last scan
};
