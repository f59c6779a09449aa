#pragma once

#include "optionbytes/option_bytes.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class OptionBytesWidget;
}
QT_END_NAMESPACE

class MainWindow;
struct OperationResult;

// Editor of the chip's option bytes: opened with the words read from the chip, writes the
// edited fields back through the main window's session and shows the server's verdict as
// soon as the write operation ends.
class OptionBytesWidget : public QWidget {
    Q_OBJECT

public:
    explicit OptionBytesWidget(QWidget *parent = nullptr);
    ~OptionBytesWidget() override;

    void set_main_window(MainWindow *window) { main_window = window; }
    // Holds `words`, the chip's as read, and shows them decoded.
    void load_option_words(const OptionBytes &words);
    // Logs in red each word the chip's reply did not carry (it shows its reset word instead);
    // an unreadable FLASH_OPTR also leaves the chip's read protection level unknown.
    void report_unreadable_words(const QStringList &names);

private slots:
    void on_pushButton_Apply_clicked(bool checked);
    void on_pushButton_Cancel_clicked(bool checked);
    void on_pushButton_Reset_clicked(bool checked);

private:
    void load_fields();
    void show_write_result(const OperationResult &result);
    // Asks before a write that turns read protection on or leaves it; false for No.
    bool protection_change_confirmed(int written_level);

    OptionBytes option_words;
    // RDP level of the chip as read (Reset does not change it); empty when unreadable.
    std::optional<int> chip_rdp_level;
    MainWindow *main_window = nullptr;
    Ui::OptionBytesWidget *ui;
};
