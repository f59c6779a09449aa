/*
 * Shows option words as editable form fields and sends the edited fields to the chip. Words enter
 * through load_option_words and are decoded into the fields; Apply reads the fields back, encodes
 * them and starts a write. That write ends later, when the operation's finished signal hands the
 * result to show_write_result, which closes the form on success and keeps it open for another try
 * on failure.
 */
#include "optionbytes/option_bytes_widget.h"

#include "app/mainwindow.h"
#include "app/message_boxes.h"
#include "app/window_placement.h"
#include "core/option_byte_operations.h"
#include "optionbytes/option_byte_widgets.h"
#include "ui_optionbyteswidget.h"

OptionBytesWidget::OptionBytesWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::OptionBytesWidget)
{
    ui->setupUi(this);
    fit_option_form_text(this);
    move(centred_on_screen_of(parent, size()));
    setFixedSize(size());
    fill_option_byte_combos(this);
}

OptionBytesWidget::~OptionBytesWidget()
{
    delete ui;
}

void OptionBytesWidget::load_option_words(const OptionBytes &words)
{
    option_words = words;
    load_fields();
}

void OptionBytesWidget::load_fields()
{
    show_option_byte_fields(this, decode_option_bytes(option_words));
}

void OptionBytesWidget::on_pushButton_Apply_clicked(bool)
{
    const OptionBytes words = encode_option_bytes(take_option_byte_fields(this));
    // The server may have ended while the editor was open: there is nothing to write to.
    WriteOptionBytesOperation *write =
        main_window ? main_window->write_option_bytes(words) : nullptr;
    if (!write) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    // With this widget as receiver, Qt drops the connection if the widget is destroyed before the
    // write ends.
    connect(write, &Operation::finished, this, &OptionBytesWidget::show_write_result);
    // Stays off until show_write_result, so the button cannot start a second write meanwhile.
    ui->pushButton_Apply->setEnabled(false);
}

void OptionBytesWidget::on_pushButton_Cancel_clicked(bool)
{
    close();
}

void OptionBytesWidget::on_pushButton_Reset_clicked(bool)
{
    // Only refills the form; the chip keeps its words until Apply.
    load_option_words(option_bytes_reset);
}

void OptionBytesWidget::show_write_result(const OperationResult &result)
{
    // Closed but not yet deleted: a verdict now would pop up over the main window alone.
    if (!isVisible())
        return;
    ui->pushButton_Apply->setEnabled(true);
    if (result.outcome == OperationResult::Outcome::Succeeded) {
        message_boxes::info(this, QStringLiteral("Write Option Bytes OK."));
        close();
    } else {
        message_boxes::info(this, QStringLiteral("Write Option Bytes ERROR."));
    }
}
