// Small program images built by the tests: Intel HEX records and a one-segment ELF.
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace fixtures {

inline QByteArray hex_record(quint8 type, quint16 address, const QByteArray &data)
{
    QByteArray rec;
    rec.append(char(data.size()));
    rec.append(char(address >> 8));
    rec.append(char(address & 0xFF));
    rec.append(char(type));
    rec.append(data);
    quint8 sum = 0;
    for (char c : rec)
        sum = quint8(sum + quint8(c));
    rec.append(char(quint8(-sum)));
    return ":" + rec.toHex().toUpper() + "\r\n";
}

// Data at a 32-bit address: an extended linear address record, the data, the end record.
inline QByteArray intel_hex(quint32 address, const QByteArray &data)
{
    QByteArray upper(2, 0);
    qToBigEndian<quint16>(quint16(address >> 16), upper.data());
    QByteArray out = hex_record(4, 0, upper);
    for (int i = 0; i < data.size(); i += 16)
        out += hex_record(0, quint16((address + quint32(i)) & 0xFFFF), data.mid(i, 16));
    return out + hex_record(1, 0, {});
}

// A 32-bit little-endian ELF with one PT_LOAD segment at paddr (vaddr differs on purpose,
// so a loader that takes the virtual address misplaces the bytes).
inline QByteArray elf32(quint32 paddr, const QByteArray &data)
{
    QByteArray f(52 + 32, 0);
    char *h = f.data();
    h[0] = 0x7f, h[1] = 'E', h[2] = 'L', h[3] = 'F';
    h[4] = 1;                                // ELFCLASS32
    h[5] = 1;                                // little endian
    h[6] = 1;                                // EV_CURRENT
    qToLittleEndian<quint16>(2, h + 16);     // ET_EXEC
    qToLittleEndian<quint16>(40, h + 18);    // EM_ARM
    qToLittleEndian<quint32>(1, h + 20);     // version
    qToLittleEndian<quint32>(paddr, h + 24); // entry
    qToLittleEndian<quint32>(52, h + 28);    // phoff
    qToLittleEndian<quint16>(52, h + 40);    // ehsize
    qToLittleEndian<quint16>(32, h + 42);    // phentsize
    qToLittleEndian<quint16>(1, h + 44);     // phnum
    char *p = h + 52;
    qToLittleEndian<quint32>(1, p);                              // PT_LOAD
    qToLittleEndian<quint32>(84, p + 4);                         // offset
    qToLittleEndian<quint32>(0x20000000u, p + 8);                // vaddr
    qToLittleEndian<quint32>(paddr, p + 12);                     // paddr
    qToLittleEndian<quint32>(quint32(data.size()), p + 16);      // filesz
    qToLittleEndian<quint32>(quint32(data.size()) + 16, p + 20); // memsz (bss not loaded)
    qToLittleEndian<quint32>(5, p + 24);                         // flags
    return f + data;
}

} // namespace fixtures
