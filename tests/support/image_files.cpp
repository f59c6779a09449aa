/*
 * Builds firmware images in memory as Intel HEX, S-record or ELF, and the data to fill them.
 * hex_record() and srec_record() frame one record with its count and checksum; intel_hex() and
 * srecord() chain them, 16 data bytes at a time, and add the closing records. The ELF builders all
 * end in the elf32() that takes segments. Callers must keep sizes and addresses within what the
 * fields can hold.
 */
#include "image_files.h"

#include <QtEndian>

namespace image_files {
namespace {

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 7
    // and byte 256 is 8.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

QByteArray same_checksum_variant(const QByteArray &data, int offset)
{
    // x^7 times the 33-bit generator 0x104C11DB7: five whole bytes.
    static const quint8 generator[] = {0x82, 0x60, 0x8e, 0xdb, 0x80};
    // A CRC is linear, so XOR with a multiple of its generator leaves the remainder as it was. The
    // data must hold five bytes from offset on.
    QByteArray variant = data;
    for (int i = 0; i < 5; ++i)
        variant[offset + i] = char(quint8(variant.at(offset + i)) ^ generator[i]);
    return variant;
}

QByteArray hex_record(quint8 type, quint16 offset, const QByteArray &payload)
{
    QByteArray record;
    record.append(static_cast<char>(payload.size()));
    record.append(static_cast<char>(offset >> 8));
    record.append(static_cast<char>(offset & 0xFF));
    record.append(static_cast<char>(type));
    record.append(payload);
    quint8 sum = 0;
    for (char byte : record)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    // Makes all the record's bytes add up to 0 modulo 256; a sum of C5 gives 3B.
    record.append(static_cast<char>(static_cast<quint8>(0x100 - sum)));
    return ":" + record.toHex().toUpper() + "\r\n";
}

QByteArray intel_hex(const QByteArray &data, quint32 address)
{
    QByteArray upper;
    upper.append(static_cast<char>(address >> 24));
    upper.append(static_cast<char>((address >> 16) & 0xFF));
    // Carries the upper half of the address: 0x08000100 gives 0800 here and offset 0100 in the
    // first data record. It is written once, so the data must end within the same 64 KiB block.
    QByteArray text = hex_record(4, 0, upper);
    for (int offset = 0; offset < data.size(); offset += 16)
        text +=
            hex_record(0, static_cast<quint16>((address & 0xFFFF) + offset), data.mid(offset, 16));
    text += hex_record(1, 0, QByteArray());
    return text;
}

QByteArray srec_record(int type, quint32 address, const QByteArray &payload)
{
    // Address bytes by record type, so type must be 0 to 9.
    static const int address_size[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int width = address_size[type];
    QByteArray record;
    // The count covers the address, the payload and the checksum byte itself.
    record.append(static_cast<char>(width + payload.size() + 1));
    for (int i = width - 1; i >= 0; --i)
        record.append(static_cast<char>((address >> (8 * i)) & 0xFF));
    record.append(payload);
    quint8 sum = 0;
    for (char byte : record)
        sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
    record.append(static_cast<char>(static_cast<quint8>(~sum)));
    return "S" + QByteArray::number(type) + record.toHex().toUpper() + "\r\n";
}

QByteArray srecord(const QByteArray &data, quint32 address)
{
    QByteArray text = srec_record(0, 0, "fw");
    int records = 0;
    for (int offset = 0; offset < data.size(); offset += 16, ++records)
        text += srec_record(3, address + static_cast<quint32>(offset), data.mid(offset, 16));
    // The address field of this record holds the number of data records: 40 bytes make 3.
    text += srec_record(5, static_cast<quint32>(records), QByteArray());
    text += srec_record(7, address, QByteArray());
    return text;
}

QByteArray elf32(const QVector<ElfSegment> &segments)
{
    const quint32 header_size = 52;
    const quint32 program_header_size = 32;
    const auto count = static_cast<quint16>(segments.size());
    QByteArray out("\x7f"
                   "ELF",
                   4);
    out.append(char(1)); // 32-bit
    out.append(char(1)); // little endian
    out.append(char(1)); // version
    out.append(QByteArray(9, '\0'));
    put16(out, 2);                                               // executable
    put16(out, 40);                                              // ARM
    put32(out, 1);                                               // version
    put32(out, segments.isEmpty() ? 0 : segments.first().vaddr); // entry
    put32(out, header_size); // program headers follow the header
    put32(out, 0);           // no section headers
    put32(out, 0x05000200);  // EABI 5, soft float
    put16(out, header_size);
    put16(out, program_header_size);
    put16(out, count);
    put16(out, 40);
    put16(out, 0);
    put16(out, 0);
    // Contents start after all program headers: at 52 + 32 = 84 for one segment.
    quint32 offset = header_size + program_header_size * count;
    QByteArray contents;
    for (const ElfSegment &s : segments) {
        put32(out, s.type);
        put32(out, offset);
        put32(out, s.vaddr); // where it runs
        put32(out, s.paddr); // where the loader stores it
        put32(out, static_cast<quint32>(s.bytes.size()));
        put32(out, static_cast<quint32>(s.bytes.size()) + s.memsz_extra);
        put32(out, 6); // read, write
        put32(out, 4);
        // Moves in step with contents, so each header points at its own segment's bytes.
        offset += static_cast<quint32>(s.bytes.size());
        contents += s.bytes;
    }
    return out + contents;
}

QByteArray elf32(const QByteArray &data, quint32 address)
{
    ElfSegment segment;
    segment.vaddr = address;
    segment.paddr = address;
    segment.bytes = data;
    return elf32(QVector<ElfSegment>{segment});
}

QByteArray elf32_run_from_ram(const QByteArray &data, quint32 address)
{
    ElfSegment segment;
    // Differs from the storage address, so mixing up the two shows.
    segment.vaddr = 0x20000000;
    segment.paddr = address;
    segment.bytes = data;
    segment.memsz_extra = 16;
    return elf32(QVector<ElfSegment>{segment});
}

} // namespace image_files
