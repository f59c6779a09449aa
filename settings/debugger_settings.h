#pragma once

#include <QString>
#include <QStringList>

// How the server reaches the target: as it runs, or with the reset line held while it connects
// (for firmware that turns the debug pins off or sleeps).
inline const QString connect_normal = QStringLiteral("normal");
inline const QString connect_under_reset = QStringLiteral("under-reset");

// The adapter driver, SWD clock and way of connecting kept in the settings file.
struct DebuggerSettings {
    QString driver;                   // interface script base name: "cmsis-dap" or "jlink"
    QString speed;                    // SWD clock in kHz, decimal digits
    QString connect = connect_normal; // connect_normal or connect_under_reset
};

inline const QString default_driver = QStringLiteral("cmsis-dap");
inline const QString default_speed = QStringLiteral("100");

// The executable's folder, or an empty text when it cannot be found.
QString app_directory();
// The file QZ_VADE32_SETTINGS names, else "QZ-Vade32.ini" beside the executable, or in the
// user's folder where the executable's folder cannot be written (tool_files.h).
QString settings_file_path();

// The stored texts; a missing file, a missing key or an empty value gives that key's default.
DebuggerSettings read_debugger_settings(const QString &path = settings_file_path());

// What the debug server may be started with: a driver other than the two known ones, a speed
// that is not decimal digits, or a way of connecting other than the two known ones falls back
// to the default, since the texts end up in the server's command line and script.
DebuggerSettings launch_settings(const DebuggerSettings &stored);

// Stores the texts, replacing the file whole; false when it could not be written (the old
// file then stays as it was) or when a text is not a plain item text.
bool write_debugger_settings(const DebuggerSettings &settings,
                             const QString &path = settings_file_path());

const QStringList &driver_items();
const QStringList &clock_items();
// The stored ways of connecting: connect_normal, connect_under_reset.
const QStringList &connect_items();

// "500kHz" -> "500", "10MHz" -> "10000".
QString speed_text_to_khz(const QString &text);
// "100" -> "100kHz", "2000" -> "2MHz", "1500" -> "1MHz", "abc" -> "0kHz".
QString khz_to_speed_text(const QString &khz);
