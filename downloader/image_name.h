#pragma once

#include <QDate>
#include <QString>

// True when every character is an ASCII letter or digit or one of $ # & ( ) [ ] ^ % ~ _ + . , '
// - @, the characters an 8.3 short name may hold. Empty text passes.
bool is_short_name_safe(const QString &text);

// The name an image chosen on the PC gets on the device: its base name (before the first
// dot) + ".bin" when that is short-name safe, cut to 6 characters + "~1" when longer than
// 8; otherwise the date as "yyyyMMdd" + ".bin".
QString device_image_name(const QString &path, const QDate &today = QDate::currentDate());
