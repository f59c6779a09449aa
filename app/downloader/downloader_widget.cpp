#include "app/downloader/downloader_widget.h"

#include "app/downloader/program_file_dialog.h"
#include "app/message_boxes.h"
#include "app/optionbytes/option_byte_widgets.h"
#include "app/window_placement.h"
#include "downloader/device_files.h"
#include "downloader/downloader_config.h"
#include "downloader/drive_scan.h"
#include "downloader/image_name.h"
#include "downloader/mount_table_watcher.h"
#include "memory/file_checksum.h"
#include "settings/debugger_settings.h"
#include "ui_downloaderwidget.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

namespace {

const QString red_style =
    QStringLiteral("border:none;color: rgb(170, 0, 0);\nfont: 75 11pt \"Arial\";");
const QString green_style =
    QStringLiteral("border:none;color: rgb(0, 170, 0);\nfont: 75 11pt \"Arial\";");
const QString blue_style =
    QStringLiteral("border:none;color: rgb(0, 0, 170);\nfont: 75 11pt \"Arial\";");

constexpr int start_up_scan_delay_ms = 10;
// Room a line edit keeps beside its text: its frame and the text's side margins.
constexpr int status_line_padding = 16;
// About two seconds for the device's file system to show its files after it is mounted.
constexpr int config_file_tests = 200;
constexpr int config_file_test_interval_ms = 10;

} // namespace

DownloaderWidget::DownloaderWidget(QWidget *parent) : QWidget(parent), ui(new Ui::DownloaderWidget)
{
    ui->setupUi(this);
    init_combo_boxes();
    size_and_centre(this, parent);

    config_wait.setSingleShot(true);
    connect(&config_wait, &QTimer::timeout, this, &DownloaderWidget::test_config_file);
    mount_watcher = new MountTableWatcher(downloader_mountinfo_path(), this);
    connect(mount_watcher, &MountTableWatcher::changed, this, &DownloaderWidget::check_downloader);
    scan_timer_id = startTimer(start_up_scan_delay_ms, Qt::CoarseTimer);
}

DownloaderWidget::~DownloaderWidget()
{
    delete ui;
}

void DownloaderWidget::init_combo_boxes()
{
    set_settings_disabled(true);
    ui->comboBox_UART_BAUDRATE->addItems(uart_baudrate_items());
    ui->comboBox_SWD_CLOCK->addItems(swd_clock_items());
    fill_option_byte_combos(this);
    option_words = option_bytes_reset;
    show_option_bytes();
}

void DownloaderWidget::set_settings_disabled(bool disabled)
{
    const bool enabled = !disabled;
    ui->pushButton_SelectNew->setEnabled(enabled);
    ui->radioButton_MODE_UART->setEnabled(enabled);
    ui->radioButton_MODE_SWD->setEnabled(enabled);
    ui->comboBox_UART_BAUDRATE->setEnabled(enabled);
    ui->comboBox_SWD_CLOCK->setEnabled(enabled);
    for (const auto &combo : option_combo_lists())
        if (auto *widget = findChild<QWidget *>(QLatin1String(combo.object_name)))
            widget->setEnabled(enabled);
    for (int group = 0; group < wrp_group_count; ++group)
        if (auto *box = findChild<QWidget *>(wrp_check_box_name(group)))
            box->setEnabled(enabled);
    ui->lineEdit_SDK_STRT->setEnabled(enabled);
    ui->lineEdit_SDK_END->setEnabled(enabled);
    ui->pushButton_Apply->setEnabled(enabled);
    ui->pushButton_Reset->setEnabled(enabled);
}

void DownloaderWidget::show_option_bytes()
{
    show_option_byte_fields(this, decode_option_bytes(option_words));
}

OptionBytes DownloaderWidget::read_option_bytes() const
{
    return encode_option_bytes(take_option_byte_fields(this));
}

void DownloaderWidget::timerEvent(QTimerEvent *event)
{
    if (scan_timer_id == 0 || event->timerId() != scan_timer_id)
        return;
    killTimer(scan_timer_id);
    scan_timer_id = 0;
    check_downloader();
}

void DownloaderWidget::check_downloader()
{
    config_wait.stop(); // a wait for the last device's file ends with the scan that follows
    QStringList drives;
    // A drive that could not be examined leaves the window as it is.
    if (!scan_downloader_drives(drives))
        return;
    qDebug().noquote() << QStringLiteral("0x%1").arg(
                              reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                       << ": qzDownloaderList.size()=" << drives.size();

    if (drives.isEmpty()) {
        ui->label_Status_Connect->setText(QStringLiteral("Unconnected."));
        ui->label_Status_Connect->setStyleSheet(red_style);
        set_status_line(QStringLiteral("..."), red_style);
        set_settings_disabled(true);
        device_present = false;
        return;
    }
    // A choice made for one device never carries over to the next, nor to the same one
    // plugged again: it was made while looking at what that device held then.
    if (!device_present || drives.first() != drive_name)
        forget_pending_choice();
    device_present = true;

    const QPointer<DownloaderWidget> alive(this);
    if (drives.size() > 1) {
        message_boxes::info(this, QStringLiteral("Only supports connecting one device."));
        if (!alive)
            return;
    }
    ui->label_Status_Connect->setText(QStringLiteral("Connected."));
    ui->label_Status_Connect->setStyleSheet(green_style);
    load_downloader_config(drives.first());
}

void DownloaderWidget::forget_pending_choice()
{
    new_prog_file_path.clear();
    prog_file_name.clear();
}

void DownloaderWidget::load_downloader_config(const QString &drive)
{
    drive_name = drive;
    config_wait.stop();
    config_tests_done = 0;
    test_config_file();
}

void DownloaderWidget::test_config_file()
{
    // A freshly mounted device may show its files a little later: test again on a timer.
    const QString config_path = device_file_path(drive_name, config_file_name);
    ++config_tests_done;
    const bool found = QFileInfo::exists(config_path);
    if (!found && config_tests_done < config_file_tests) {
        config_wait.start(config_file_test_interval_ms);
        return;
    }
    if (found)
        apply_downloader_config(config_path);
    else
        set_status_line(QStringLiteral("No config file."), red_style);
    set_settings_disabled(false);
}

void DownloaderWidget::apply_downloader_config(const QString &config_path)
{
    const DownloaderConfig config = read_downloader_config(config_path);
    // Any other text, lower case included, leaves the buttons as they are.
    if (config.mode == mode_swd) {
        ui->radioButton_MODE_UART->setChecked(false);
        ui->radioButton_MODE_SWD->setChecked(true);
    } else if (config.mode == mode_uart) {
        ui->radioButton_MODE_UART->setChecked(true);
        ui->radioButton_MODE_SWD->setChecked(false);
    }
    const int baud_index = ui->comboBox_UART_BAUDRATE->findText(
        config.uart_baudrate, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (baud_index >= 0)
        ui->comboBox_UART_BAUDRATE->setCurrentIndex(baud_index);
    const int clock_index = ui->comboBox_SWD_CLOCK->findText(
        khz_to_speed_text(config.swd_clock), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (clock_index >= 0)
        ui->comboBox_SWD_CLOCK->setCurrentIndex(clock_index);

    option_words = config.option_words.words;
    show_option_bytes();

    const QString image_path = device_file_path(drive_name, config.prog_file);
    if (!config.prog_file.isEmpty() && QFileInfo::exists(image_path)) {
        prog_file_name = config.prog_file;
        show_program_file_info(image_path, prog_file_name);
    } else {
        set_status_line(QStringLiteral("Program file is not exist."), red_style);
    }
    add_reset_words_note(reset_words_note(config.option_words));
}

void DownloaderWidget::add_reset_words_note(const QString &note)
{
    if (note.isEmpty())
        return;
    set_status_line(ui->lineEdit_Status_File->text() + QStringLiteral("  ") + note, red_style);
}

bool DownloaderWidget::save_downloader_config(const OptionBytes &words, const QString &mode,
                                              const QString &baud_text, const QString &clock_text)
{
    set_status_line(QStringLiteral("Writting config file ..."), blue_style);
    ui->lineEdit_Status_File->repaint(); // seen before the writes, which may take a while

    const QString config_path = device_file_path(drive_name, config_file_name);
    // A key that could not be written ends the save: the image stays as it is, and nothing
    // is reported as saved.
    if (!write_downloader_settings(config_path, words, mode, baud_text, clock_text)) {
        flush_device_files({config_path}, drive_name);
        return false;
    }

    if (new_prog_file_path.isEmpty()) {
        show_program_file_info(device_file_path(drive_name, prog_file_name), prog_file_name);
        return flush_device_files({config_path}, drive_name);
    }

    set_status_line(QStringLiteral("Writting program file ..."), blue_style);
    ui->lineEdit_Status_File->repaint();

    const QString new_name = device_image_name(new_prog_file_path);
    const QString new_image_path = device_file_path(drive_name, new_name);
    if (!copy_file_replacing(new_prog_file_path, new_image_path, true)) {
        // The keys written above still have to reach the device.
        flush_device_files({config_path}, drive_name);
        return false;
    }
    // The old image goes only once the configuration names the new one, so that the device
    // never names an image it does not hold.
    const QString old_name = prog_file_name;
    if (!write_program_file_name(config_path, new_name)) {
        if (new_name != old_name)
            QFile::remove(new_image_path);
        flush_device_files({config_path}, drive_name);
        return false;
    }
    prog_file_name = new_name;
    const bool flushed = flush_device_files({new_image_path, config_path}, drive_name);
    if (!old_name.isEmpty() && old_name != new_name) {
        const QString old_image_path = device_file_path(drive_name, old_name);
        if (QFileInfo::exists(old_image_path))
            QFile::remove(old_image_path);
    }
    show_program_file_info(new_prog_file_path, prog_file_name);
    // The user pulls the device out as soon as success is shown, and removable drives are
    // mounted with write caching.
    return flush_device_files({}, drive_name) && flushed;
}

void DownloaderWidget::show_program_file_info(const QString &path, const QString &name)
{
    qint64 size = 0;
    const quint16 checksum = file_checksum(path, size);
    set_status_line(
        QStringLiteral("%1, %2 Bytes, cksum:0x%3")
            .arg(name)
            .arg(size)
            .arg(QString::number(checksum, 16).toUpper().rightJustified(4, QLatin1Char('0'))),
        green_style);
}

void DownloaderWidget::set_status_line(const QString &text, const QString &style)
{
    QLineEdit *line = ui->lineEdit_Status_File;
    line->setText(text);
    line->setStyleSheet(style);
    line->setToolTip(text);
    line->setCursorPosition(0);
    // A long line (a long name, the note on reset words) widens the field, and the window with
    // it, rather than hiding its end; the field never shrinks below what it already needed.
    const int needed = line->fontMetrics().horizontalAdvance(text) + status_line_padding;
    line->setMinimumWidth(qMax(line->minimumWidth(), needed));
}

void DownloaderWidget::on_pushButton_Apply_clicked(bool)
{
    const OptionBytes words = read_option_bytes();
    ui->pushButton_Apply->setEnabled(false);
    const QPointer<DownloaderWidget> alive(this);

    const auto refuse = [this](const QString &text) {
        message_boxes::info(this, text);
        ui->pushButton_Apply->setEnabled(true);
    };
    if (new_prog_file_path.isEmpty() && prog_file_name.isEmpty()) {
        refuse(QStringLiteral("Please select a program file(*.bin)."));
        return;
    }
    QString mode;
    if (ui->radioButton_MODE_UART->isChecked())
        mode = mode_uart;
    else if (ui->radioButton_MODE_SWD->isChecked())
        mode = mode_swd;
    if (mode.isEmpty()) {
        refuse(QStringLiteral("Please select download mode."));
        return;
    }
    if (!protection_confirmed(words)) {
        if (alive)
            ui->pushButton_Apply->setEnabled(true);
        return;
    }

    const bool saved =
        save_downloader_config(words, mode, ui->comboBox_UART_BAUDRATE->currentText(),
                               ui->comboBox_SWD_CLOCK->currentText());
    if (!alive)
        return;
    if (!saved) {
        refuse(QStringLiteral("Write new program file error."));
        return;
    }
    message_boxes::info(this, QStringLiteral("Downloader settings are saved successfully."));
    if (alive)
        ui->pushButton_Apply->setEnabled(true);
}

bool DownloaderWidget::protection_confirmed(const OptionBytes &words)
{
    // Every chip the downloader programs gets these words; what the chips hold before is not
    // known here, so only a write of read protection itself is asked about.
    const int chip_level_before = 0;
    const QString question =
        protection_question(decode_option_bytes(words).rdp_level, chip_level_before);
    const QPointer<DownloaderWidget> alive(this);
    return question.isEmpty() || (message_boxes::confirm(this, question) && alive);
}

void DownloaderWidget::on_pushButton_Cancel_clicked(bool)
{
    close();
}

void DownloaderWidget::on_pushButton_SelectNew_clicked(bool)
{
    ui->pushButton_SelectNew->setEnabled(false);
    const QPointer<DownloaderWidget> alive(this);
    const QString chosen = program_file_dialog::choose(this);
    if (!alive)
        return;
    if (!chosen.isEmpty()) {
        new_prog_file_path = chosen;
        show_program_file_info(new_prog_file_path, device_image_name(new_prog_file_path));
    }
    ui->pushButton_SelectNew->setEnabled(true);
}

void DownloaderWidget::on_pushButton_Reset_clicked(bool)
{
    option_words = option_bytes_reset;
    show_option_bytes();
}
