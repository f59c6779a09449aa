#include "app/settings/settings_widget.h"

#include "app/message_boxes.h"
#include "app/window_placement.h"
#include "settings/debugger_settings.h"
#include "ui_settingswidget.h"

SettingsWidget::SettingsWidget(QWidget *parent) : QWidget(parent), ui(new Ui::SettingsWidget)
{
    ui->setupUi(this);
    ui->comboBoxDriver->addItems(driver_items());
    ui->comboBoxSpeed->addItems(clock_items());
    load_stored_settings();
    size_and_centre(this, parent);
}

SettingsWidget::~SettingsWidget()
{
    delete ui;
}

void SettingsWidget::load_stored_settings()
{
    const DebuggerSettings stored = read_debugger_settings();
    // An unmatched value leaves the first item selected.
    const int driver_index =
        ui->comboBoxDriver->findText(stored.driver, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (driver_index >= 0)
        ui->comboBoxDriver->setCurrentIndex(driver_index);
    const int speed_index = ui->comboBoxSpeed->findText(khz_to_speed_text(stored.speed),
                                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (speed_index >= 0)
        ui->comboBoxSpeed->setCurrentIndex(speed_index);
}

void SettingsWidget::on_pushButtonOK_clicked(bool)
{
    if (!write_debugger_settings({ui->comboBoxDriver->currentText(),
                                  speed_text_to_khz(ui->comboBoxSpeed->currentText())})) {
        // Kept open, so that the choice is not lost and can be saved again.
        message_boxes::warning(
            this, (QStringLiteral("Can not write file ") + settings_file_path()).toHtmlEscaped());
        return;
    }
    close();
}

void SettingsWidget::on_pushButtonCancel_clicked(bool)
{
    close();
}
