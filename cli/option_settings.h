#pragma once

#include "optionbytes/option_bytes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The option bytes by the editor's field names: how `qzvade options` shows them and how
// `--set FIELD=VALUE` changes them. Values come and go through the editor's codec
// (decode_option_bytes / encode_option_bytes); only the field named changes, every other bit
// of the word read from the chip stays as it was.
namespace option_settings {

struct Setting {
    int field;              // index into the field table
    OptionByteFields value; // the decoded words with this one field changed
    QString text;           // as given, for messages
};

// "RDP=1", "BOR_LEV=5", "WRP=0-3,8-11", "WRP=none": the setting, or nothing with `error` set.
std::optional<Setting> parse(const QString &text, QString *error);

// The words read with each setting applied in turn.
OptionBytes apply(const OptionBytes &read, const QList<QString> &settings, QString *error);

// What a write from `from` to `to` does to read protection.
enum class Protection { Unchanged, Raised, Lowered };
Protection protection_change(const OptionBytes &from, const OptionBytes &to);

// Field names and value texts in the editor's order, then the three words.
QList<QPair<QString, QString>> describe(const OptionBytes &words);

// "0-3,8-11", or "none".
QString wrp_text(const OptionByteFields &fields);

} // namespace option_settings
