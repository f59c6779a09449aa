#pragma once

#include <QString>

// How the status bar names the adapter in force: "Not connected", or
// "Connected: CMSIS-DAP, 1 MHz" from the driver ("cmsis-dap", "jlink") and the clock in kHz
// digits as the settings keep them ("1000"), with ", probe P2" when the server was started
// for the probe with that serial number.
QString connection_status_text(bool connected, const QString &driver, const QString &speed_khz,
                               const QString &serial = QString());

// "cmsis-dap" -> "CMSIS-DAP", "jlink" -> "J-Link"; any other name as it is.
QString driver_display_name(const QString &driver);

// "1000" -> "1 MHz", "1500" -> "1.5 MHz", "100" -> "100 kHz"; text that is not a number of kHz
// as it is.
QString speed_display_text(const QString &speed_khz);
// "Connected: debug server at 10.0.0.7:4444": a server elsewhere, whose adapter is its own.
QString remote_connection_status_text(const QString &remote);
