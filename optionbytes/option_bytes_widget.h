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
    // Holds `words` and shows them decoded.
    void load_option_words(const OptionBytes &words);

private slots:
    void on_pushButton_Apply_clicked(bool checked);
    void on_pushButton_Cancel_clicked(bool checked);
    void on_pushButton_Reset_clicked(bool checked);

private:
    void load_fields();
    void show_write_result(const OperationResult &result);

    OptionBytes option_words;
    MainWindow *main_window = nullptr;
    Ui::OptionBytesWidget *ui;
};
