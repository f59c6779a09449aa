#pragma once

#include "memory/byte_range.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// An image file as it lands in flash: its bytes at their addresses, the ranges sorted by
// address and laid one after another in `bytes`.
struct FlashImage {
    QByteArray bytes;
    QVector<ByteRange> ranges;
    QString error; // why the file is no image, naming the line; empty when it is one

    bool is_empty() const { return ranges.isEmpty(); }
    quint64 first_address() const;
    quint64 end_address() const; // one past the last byte
    quint64 span() const { return end_address() - first_address(); }
};

// The widest image that Save as writes as one binary file.
constexpr quint64 max_flat_image_size = 256 * 1024 * 1024;

// Where Program puts the file: a ".bin" at the start of flash, where its command names that
// address; every other file at the addresses it carries.
quint32 image_load_offset(const QString &path);

// Reads the file's bytes as the debug server does, the type taken from the content.
FlashImage read_flash_image(const QByteArray &file_bytes, quint32 load_offset);

// The log text after opening: the image's size, address range and CRC-16 of its bytes.
QString image_summary(const FlashImage &image);

// The image as a text file that keeps its addresses, for Save As: Intel HEX or S-record.
enum class ImageTextFormat { IntelHex, SRecord };
QByteArray image_text_file(const FlashImage &image, ImageTextFormat format);

// The image from its lowest address to its highest, gaps filled with 0xFF; empty for an
// image wider than max_flat_image_size.
QByteArray flat_image(const FlashImage &image);
