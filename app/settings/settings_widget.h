#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class SettingsWidget;
}
QT_END_NAMESPACE

// Lets the user choose the adapter driver and SWD clock for the next debug-server start.
class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget *parent = nullptr);
    ~SettingsWidget() override;

private slots:
    void on_pushButtonOK_clicked(bool checked);
    void on_pushButtonCancel_clicked(bool checked);

private:
    void load_stored_settings();

    Ui::SettingsWidget *ui;
};
