// Option Bytes: the read that opens the editor, and the write the editor asks for.
#include "app/mainwindow.h"

#include "app/connection/target_connection.h"
#include "app/message_boxes.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "app/window_placement.h"
#include "core/option_byte_operations.h"
#include "core/run_control_operation.h"
#include "optionbytes/option_bytes.h"

void MainWindow::on_actionOption_Bytes_triggered()
{
    if (!is_connected()) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    // The reply opens the editor; nothing waits for it here.
    auto *read = new ReadOptionBytesOperation;
    connect(read, &Operation::finished, this, [this, read] {
        if (read->words())
            open_option_bytes_editor(read->reply_text());
    });
    run_operation(read);
}

void MainWindow::open_option_bytes_editor(const QString &text)
{
    const std::optional<OptionWordsRead> reply = read_options_reply(text);
    if (!reply)
        return;
    auto *editor = new OptionBytesWidget(this);
    editor->set_writer([this](const OptionBytes &words) { return write_option_bytes(words); });
    connect(editor, &OptionBytesWidget::logged, this, &MainWindow::on_session_log);
    editor->load_option_words(reply->words);
    editor->report_unreadable_words(reply->unreadable);
    show_as_secondary_window(editor);
}

WriteOptionBytesOperation *MainWindow::write_option_bytes(const OptionBytes &words)
{
    if (!is_connected())
        return nullptr;
    auto *write = new WriteOptionBytesOperation(words);
    run_recorded_operation(write, {QStringLiteral("options"), {}, {}});
    // A written set resets the core, as an option reload does: the status bar asks anew.
    connect(write, &Operation::finished, this, [this] {
        if (is_connected())
            connection->run_unlogged(new TargetTableOperation);
    });
    return write;
}
