#include "app/settings/settings_widget.h"

#include "app/message_boxes.h"
#include "app/window_placement.h"
#include "server/probe_discovery.h"
#include "settings/adapter_text.h"
#include "settings/debugger_settings.h"
#include "settings/probe_settings.h"
#include "settings/server_settings.h"
#include "settings/window_settings.h"
#include "ui_settingswidget.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString any_probe_text = QStringLiteral("any probe");
const QString start_here_text = QStringLiteral("Start here");
const QString connect_to_text = QStringLiteral("Connect to");

// What names a probe to the user beside its serial: its product text, else its driver; and
// whether this user may open it.
QString probe_item_text(const platform::UsbProbe &probe)
{
    QString product = QString::fromStdString(probe.product).simplified();
    product.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    if (product.isEmpty())
        product = driver_display_name(QString::fromStdString(probe.driver));
    if (!probe.accessible)
        product += QStringLiteral(", not accessible");
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(probe.serial), product);
}

} // namespace

SettingsWidget::SettingsWidget(QWidget *parent) : QWidget(parent), ui(new Ui::SettingsWidget)
{
    ui->setupUi(this);
    ui->comboBoxDriver->addItems(driver_items());
    ui->comboBoxSpeed->addItems(clock_items());
    ui->comboBoxConnect->addItem(QStringLiteral("Normal"), connect_normal);
    ui->comboBoxConnect->addItem(QStringLiteral("Under Reset"), connect_under_reset);
    ui->comboBoxOptionTexts->addItem(QStringLiteral("Chinese"), int(OptionTexts::Chinese));
    ui->comboBoxOptionTexts->addItem(QStringLiteral("English"), int(OptionTexts::English));
    ui->comboBoxServer->addItems({start_here_text, connect_to_text});
    connect(ui->comboBoxServer, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SettingsWidget::show_server_choice);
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
    // An unknown way of connecting is read as normal.
    ui->comboBoxConnect->setCurrentIndex(
        std::max(0, ui->comboBoxConnect->findData(launch_settings(stored).connect)));
    fill_probe_list(read_probe_serial());
    ui->comboBoxOptionTexts->setCurrentIndex(
        ui->comboBoxOptionTexts->findData(int(read_option_texts())));
    // Shown as stored, a malformed address too, so that OK names what is wrong with it.
    const QString remote = read_remote_server_text();
    ui->lineEditRemote->setText(remote);
    ui->comboBoxServer->setCurrentText(remote.isEmpty() ? start_here_text : connect_to_text);
    show_server_choice();
}

void SettingsWidget::show_server_choice()
{
    const bool remote = ui->comboBoxServer->currentText() == connect_to_text;
    ui->lineEditRemote->setEnabled(remote);
    for (QWidget *local :
         {static_cast<QWidget *>(ui->comboBoxDriver), static_cast<QWidget *>(ui->comboBoxSpeed),
          static_cast<QWidget *>(ui->comboBoxConnect), static_cast<QWidget *>(ui->comboBoxProbe)})
        local->setEnabled(!remote);
}

QString SettingsWidget::refusal() const
{
    QString why;
    if (ui->comboBoxServer->currentText() == connect_to_text &&
        !parse_remote_server(ui->lineEditRemote->text(), &why))
        return QStringLiteral("Debug server: ") + why;
    return QString();
}

void SettingsWidget::fill_probe_list(const QString &stored_serial)
{
    ui->comboBoxProbe->addItem(any_probe_text, QString());
    for (const platform::UsbProbe &probe : probe_discovery::attached_probes()) {
        const QString serial = QString::fromStdString(probe.serial);
        // The server is told a probe by its serial: one without, or with one that cannot go
        // onto its command line, cannot be chosen.
        if (is_plain_serial(serial))
            ui->comboBoxProbe->addItem(probe_item_text(probe), serial);
    }
    if (stored_serial.isEmpty())
        return;
    int index = ui->comboBoxProbe->findData(stored_serial);
    if (index < 0) {
        ui->comboBoxProbe->addItem(QStringLiteral("%1 (not attached)").arg(stored_serial),
                                   stored_serial);
        index = ui->comboBoxProbe->count() - 1;
    }
    ui->comboBoxProbe->setCurrentIndex(index);
}

bool SettingsWidget::store_settings()
{
    const auto texts = OptionTexts(ui->comboBoxOptionTexts->currentData().toInt());
    const QString remote = ui->comboBoxServer->currentText() == connect_to_text
                               ? ui->lineEditRemote->text()
                               : QString();
    return write_remote_server_text(remote) &&
           write_debugger_settings({ui->comboBoxDriver->currentText(),
                                    speed_text_to_khz(ui->comboBoxSpeed->currentText()),
                                    ui->comboBoxConnect->currentData().toString()}) &&
           write_probe_serial(ui->comboBoxProbe->currentData().toString()) &&
           write_option_texts(texts);
}

void SettingsWidget::on_pushButtonOK_clicked(bool)
{
    // Nothing is stored while a part of the choice is wrong; the window stays open to mend it.
    if (const QString why = refusal(); !why.isEmpty()) {
        message_boxes::warning(this, why.toHtmlEscaped());
        return;
    }
    if (!store_settings()) {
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
