#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What qzvade checks of an image before it starts a server for it.
namespace image_check {

// The suffixes of the image types qzvade knows: raw binary, Intel HEX, S-record, ELF.
const QStringList &known_suffixes();

// Why `path` cannot be programmed or verified, in plain words; empty when it can. A file is
// refused when its suffix names no known image type, when its content is not of that type (or
// does not read), or when a .bin's load address (`address`, else the start of flash) lies
// outside flash or the file runs past its end.
QString refusal(const QString &path, std::optional<quint32> address);

} // namespace image_check
