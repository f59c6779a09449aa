#pragma once

#include "optionbytes/option_bytes.h"
#include "server/log_entry.h"

#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
namespace Ui {
class OptionBytesWidget;
}
QT_END_NAMESPACE

class WriteOptionBytesOperation;
struct OperationResult;

// Editor of the chip's option bytes: opened with the words read from the chip, writes the
// edited fields back through the writer it is given and shows the server's verdict as soon
// as the write operation ends.
class OptionBytesWidget : public QWidget {
    Q_OBJECT

public:
    explicit OptionBytesWidget(QWidget *parent = nullptr);
    ~OptionBytesWidget() override;

    // Starts a write of the words; null when there is no connection to write them through.
    using Writer = std::function<WriteOptionBytesOperation *(const OptionBytes &words)>;
    void set_writer(Writer writer) { write_words = std::move(writer); }
    // Holds `words`, the chip's as read, and shows them decoded.
    void load_option_words(const OptionBytes &words);
    // Logs in red each word the chip's reply did not carry (it shows its reset word instead);
    // an unreadable FLASH_OPTR also leaves the chip's read protection level unknown.
    void report_unreadable_words(const QStringList &names);

signals:
    // A line for the log (the words the chip's reply did not carry).
    void logged(const LogEntry &entry);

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
    Writer write_words;
    Ui::OptionBytesWidget *ui;
};
