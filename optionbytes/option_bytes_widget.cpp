#include "optionbytes/option_bytes_widget.h"

#include "app/mainwindow.h"
#include "app/message_boxes.h"
#include "app/window_placement.h"
#include "optionbytes/option_byte_widgets.h"
#include "session/ctelnet.h"
#include "ui_optionbyteswidget.h"

#include <QTimerEvent>

namespace {
constexpr int write_poll_interval_ms = 500;
}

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
    stop_poll();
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
    // The server may have ended while the editor was open: there is nothing to write to.
    if (!main_window || !main_window->telnet) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    const OptionBytes words = encode_option_bytes(take_option_byte_fields(this));
    // Cleared first, so a verdict left from an earlier write cannot end this wait.
    main_window->options_write_result = 0;
    main_window->telnet->send_command(options_write_command(words));
    ui->pushButton_Apply->setEnabled(false);
    stop_poll();
    write_timer_id = startTimer(write_poll_interval_ms, Qt::CoarseTimer);
}

void OptionBytesWidget::on_pushButton_Cancel_clicked(bool)
{
    close();
}

void OptionBytesWidget::on_pushButton_Reset_clicked(bool)
{
    load_option_words(option_bytes_reset);
}

void OptionBytesWidget::timerEvent(QTimerEvent *event)
{
    if (write_timer_id == 0 || event->timerId() != write_timer_id)
        return;
    // Closed but not yet deleted: a verdict now would pop up over the main window alone.
    if (!isVisible()) {
        stop_poll();
        return;
    }
    const int result = main_window ? main_window->options_write_result : 0;
    if (result == 1) {
        stop_poll();
        ui->pushButton_Apply->setEnabled(true);
        message_boxes::info(this, QStringLiteral("Write Option Bytes OK."));
        close();
    } else if (result == 2) {
        stop_poll();
        ui->pushButton_Apply->setEnabled(true);
        message_boxes::info(this, QStringLiteral("Write Option Bytes ERROR."));
    }
}

void OptionBytesWidget::stop_poll()
{
    if (write_timer_id != 0)
        killTimer(write_timer_id);
    write_timer_id = 0;
}
