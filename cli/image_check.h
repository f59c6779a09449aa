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
// does not read), when a .bin's load address (`address`, else the start of flash) lies
// outside flash or the file runs past its end, or when an image with addresses of its own has
// bytes outside flash.
QString refusal(const QString &path, std::optional<quint32> address);

// What programming the image at `path` does to flash, its bytes placed as the server places
// them (a .bin at `address`, else the start of flash; the others where they say): the bytes
// it writes, and the bytes of the sectors they lie in, which are erased for it.
struct FlashExtent {
    qint64 bytes = 0;
    qint64 sector_bytes = 0;
};
FlashExtent flash_extent(const QString &path, std::optional<quint32> address);

} // namespace image_check
