/*
 * Opens the option-byte editor in two steps: the menu action only sends the read command, and the
 * reply, handled later, creates and fills the editor. The outcome of a write is kept as a number
 * in options_write_result, 1 for ok and 2 for error.
 */
#include "app/mainwindow.h"
#include "app/message_boxes.h"
#include "app/window_placement.h"
#include "optionbytes/option_bytes.h"
#include "optionbytes/option_bytes_widget.h"
#include "session/ctelnet.h"

void MainWindow::on_actionOption_Bytes_triggered()
{
    if (!connected) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    if (!openocd_thread || !telnet)
        return;
    // The reply arrives as options_read and opens the editor; nothing waits for it here.
    telnet->send_command(options_read_command);
}

void MainWindow::on_options_read(QString option_bytes)
{
    const std::optional<OptionWordsRead> reply = read_options_reply(option_bytes);
    // A reply that does not have three parts opens no editor.
    if (!reply)
        return;
    auto *editor = new OptionBytesWidget(this);
    editor->set_main_window(this);
    editor->load_option_words(reply->words);
    editor->report_unreadable_words(reply->unreadable);
    show_as_secondary_window(editor);
}

void MainWindow::on_options_write(QString write_message)
{
    // Text with neither phrase leaves the earlier result standing.
    if (write_message.contains(QLatin1String("options_write ok")))
        options_write_result = 1;
    else if (write_message.contains(QLatin1String("options_write error")))
        options_write_result = 2;
}
