#pragma once

#include <QByteArray>
#include <QtGlobal>

// Small program images for the flash tests: the same bytes as a raw binary, an Intel HEX
// file and an ELF file, each placing them at a given flash address.
namespace image_files {

// `size` bytes of a pattern that differs with `seed`.
QByteArray pattern(int size, int seed);

// Extended linear address record, 16-byte data records, end-of-file record.
QByteArray intel_hex(const QByteArray &data, quint32 address);

// A 32-bit little-endian ARM executable with one loadable segment holding `data`.
QByteArray elf32(const QByteArray &data, quint32 address);

} // namespace image_files
