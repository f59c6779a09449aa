#pragma once

#include "memory/flash_image.h"
#include "record/serial_scheme.h"

#include <QByteArray>
#include <QString>

// A serial number put into an image in memory, never into the user's file: the image's
// bytes with the number's bytes laid over them, written out as Intel HEX for the server.
namespace record {

// Why the scheme's field cannot go into this image: it lies outside flash, or the image holds
// data there (bytes other than the erased 0xFF) that the number would overwrite. Empty when
// the number may go in.
QString patch_refusal(const FlashImage &image, const SerialScheme &scheme);

// The image with `field` at `address` (inside or beside its ranges), as Intel HEX text.
QByteArray patched_intel_hex(const FlashImage &image, quint32 address, const QByteArray &field);

} // namespace record
