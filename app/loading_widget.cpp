/*
 * A fixed-size pop-up whose setters pass straight to the label and the bar of its form.
 */
#include "app/loading_widget.h"

#include "app/window_placement.h"
#include "ui_loadingwidget.h"

LoadingWidget::LoadingWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::LoadingWidget), main_window(parent)
{
    ui->setupUi(this);
    // The popup flag makes this a window of its own although it has a parent.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFixedSize(450, 180);
}

LoadingWidget::~LoadingWidget()
{
    delete ui;
}

void LoadingWidget::set_text(const QString &text)
{
    ui->label->setText(text);
}

void LoadingWidget::set_range(int minimum, int maximum)
{
    // A range of 0 to 0 makes Qt draw a busy bar.
    ui->progressBar->setRange(minimum, maximum);
}

void LoadingWidget::set_value(int value)
{
    ui->progressBar->setValue(value);
}

void LoadingWidget::show_centred()
{
    move(centred_on_screen_of(main_window, size()));
    show();
}
