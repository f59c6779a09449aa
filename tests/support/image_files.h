#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Small program images for the tests: the same bytes as a raw binary, an Intel HEX file, an
// S-record file and an ELF file, each placing them at a given flash address, and the single
// records and segments to build broken or unusual ones.
namespace image_files {

// `size` bytes of a pattern that differs with `seed`.
QByteArray pattern(int size, int seed);

// `data` with five bytes from `offset` on changed so that the server's CRC-32 (polynomial
// 0x04C11DB7, first bit highest, as verify_image computes it on the chip) stays the same: the
// change is the polynomial itself, which the CRC of any message leaves untouched.
QByteArray same_checksum_variant(const QByteArray &data, int offset);

// One Intel HEX record with its checksum and a CR LF.
QByteArray hex_record(quint8 type, quint16 offset, const QByteArray &payload);

// Extended linear address record, 16-byte data records, end-of-file record.
QByteArray intel_hex(const QByteArray &data, quint32 address);

// One S-record of `type` (the address field as wide as the type asks) with its checksum.
QByteArray srec_record(int type, quint32 address, const QByteArray &payload);

// S0 header, 16-byte S3 data records, S5 count, S7 end.
QByteArray srecord(const QByteArray &data, quint32 address);

struct ElfSegment {
    quint32 type = 1; // PT_LOAD
    quint32 vaddr = 0;
    quint32 paddr = 0;
    QByteArray bytes;
    quint32 memsz_extra = 0; // bytes in memory past the file's (.bss)
};

// A 32-bit little-endian ARM executable with these program headers.
QByteArray elf32(const QVector<ElfSegment> &segments);

// One loadable segment holding `data` at `address` (virtual and physical).
QByteArray elf32(const QByteArray &data, quint32 address);

// One loadable segment stored at `address` that runs from RAM (0x20000000), with a .bss of
// 16 bytes: a loader that takes the virtual address, or fills the .bss, misplaces bytes.
QByteArray elf32_run_from_ram(const QByteArray &data, quint32 address);

} // namespace image_files
