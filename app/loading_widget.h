#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class LoadingWidget;
}
QT_END_NAMESPACE

// The frameless pop-up with one line of text and a progress bar shown during long operations.
class LoadingWidget : public QWidget {
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget *parent);
    ~LoadingWidget() override;

    void set_text(const QString &text);
    void set_range(int minimum, int maximum);
    void set_value(int value);

    // Centres the window on the screen that holds the main window, then shows it.
    void show_centred();

private:
    Ui::LoadingWidget *ui;
    QWidget *main_window;
};
