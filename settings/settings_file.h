#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// Values of the settings file: "[section]" and "key=value" lines, read and written by one
// set of rules. A write puts the whole new text in place only once it is complete on disk,
// so a write that fails (a full disk) leaves the old file, and every other section, as it was.
using SettingsValues = QVector<QPair<QString, QString>>;

// The key's value in `section`, without blanks around it; empty when missing or unreadable.
QString read_settings_value(const QString &path, const QString &section, const QString &key);

// Sets each key of `values` in `section`; false when the file could not be read or written.
bool write_settings_values(const QString &path, const QString &section,
                           const SettingsValues &values);
