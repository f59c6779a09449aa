#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class SettingsWidget;
}
QT_END_NAMESPACE

// Lets the user choose the debug server (one started here, or one at HOST:PORT on another
// machine), for the next start of one here the adapter driver, the SWD clock, the way of
// connecting (normal or under reset) and the probe (any, or one of those attached, by serial
// number), and the language of the option bytes editor's item texts.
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
    // "any probe", then each attached probe that has a plain serial number; a stored serial
    // whose probe is not attached now is listed too, so that OK keeps it.
    void fill_probe_list(const QString &stored_serial);
    // What applies follows the server chosen: a remote has its own adapter and probe.
    void show_server_choice();
    // Why the choice cannot be stored (an address that is not HOST:PORT); empty when it can.
    QString refusal() const;
    bool store_settings();

    Ui::SettingsWidget *ui;
};
