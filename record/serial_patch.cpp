/*
 * Checks whether a serial number's field fits into an image, and writes the image with the field
 * in it as Intel HEX text. patch_refusal() has to be asked first, since patched_intel_hex() lays
 * the field over whatever is there. The writer spreads the image into a map sorted by address and
 * cuts that into records, so gaps between ranges stay gaps in the output.
 */
#include "record/serial_patch.h"

#include <map>

namespace record {

namespace {

// Address -> byte for every byte of the image, the field laid over them.
std::map<quint32, quint8> byte_map(const FlashImage &image)
{
    // The map sorts by address whatever the order of the ranges; where two ranges overlap, the
    // later one wins.
    std::map<quint32, quint8> bytes;
    for (const ByteRange &range : image.ranges)
        for (qint64 i = 0; i < range.size; ++i)
            bytes[quint32(range.address + quint64(i))] =
                quint8(image.bytes.at(int(range.offset + i)));
    return bytes;
}

// `data` must stay below 256 bytes, because its length is stored in one byte; the callers here
// pass at most 16.
QByteArray hex_record(quint8 type, quint16 address, const QByteArray &data)
{
    QByteArray record;
    record.append(char(data.size()));
    record.append(char(address >> 8));
    record.append(char(address & 0xff));
    record.append(char(type));
    record.append(data);
    quint8 sum = 0;
    for (const char byte : record)
        sum = quint8(sum + quint8(byte));
    // The checksum brings the sum of all bytes to 0 modulo 256. The end record's bytes 00 00 00 01
    // add up to 1, so FF follows; a sum of 0 gives 0x100, cut to 00.
    record.append(char(quint8(0x100 - sum)));
    return ':' + record.toHex().toUpper() + "\r\n";
}

} // namespace

QString patch_refusal(const FlashImage &image, const SerialScheme &scheme)
{
    if (const QString refusal = scheme_refusal(scheme); !refusal.isEmpty())
        return refusal;
    for (const ByteRange &range : image.ranges) {
        // Only the overlap of range and field is checked, and a byte of 0xff there counts as free.
        // A range of 0x100 bytes at 0x1000 and a 16-byte field at 0x10f8 overlap from 0x10f8 to
        // 0x1100, so 8 bytes are tested. Without overlap the loop does not run. The 64-bit sums
        // keep an end at 0x100000000 from wrapping to 0.
        const quint64 first = qMax<quint64>(range.address, scheme.address);
        const quint64 end = qMin<quint64>(range.address + quint64(range.size),
                                          quint64(scheme.address) + quint64(scheme.size));
        for (quint64 address = first; address < end; ++address)
            if (quint8(image.bytes.at(int(range.offset + qint64(address - range.address)))) != 0xff)
                return QStringLiteral("the image holds data at 0x%1, where serial scheme \"%2\" "
                                      "puts its number; nothing was programmed")
                    .arg(quint32(address), 8, 16, QLatin1Char('0'))
                    .arg(scheme.name);
    }
    return QString();
}

QByteArray patched_intel_hex(const FlashImage &image, quint32 address, const QByteArray &field)
{
    std::map<quint32, quint8> bytes = byte_map(image);
    // Bytes of the field that lie outside the image become new map entries, so the output can
    // cover more addresses than the image did.
    for (int i = 0; i < field.size(); ++i)
        bytes[address + quint32(i)] = quint8(field.at(i));

    QByteArray text;
    // No 16-bit value equals this start, so the first data record gets an address record even when
    // its upper half is 0.
    quint32 upper = 0xffffffff; // the extended linear address in force
    auto it = bytes.begin();
    while (it != bytes.end()) {
        // One data record: up to 16 consecutive bytes that share their upper 16 address bits.
        const quint32 start = it->first;
        QByteArray data;
        // Stops at a gap, at 16 bytes or at a 64 KB boundary: bytes 0x0800fff8 to 0x08010007 make
        // two records of 8, with an address record between them. The first byte passes these
        // tests, so each round moves on.
        while (it != bytes.end() && it->first == start + quint32(data.size()) && data.size() < 16 &&
               (it->first >> 16) == (start >> 16)) {
            data.append(char(it->second));
            ++it;
        }
        // Data records hold only the lower 16 address bits, so a type 4 record must announce the
        // upper half before the first data that uses it.
        if ((start >> 16) != upper) {
            upper = start >> 16;
            QByteArray high;
            high.append(char(upper >> 8));
            high.append(char(upper & 0xff));
            text += hex_record(4, 0, high);
        }
        text += hex_record(0, quint16(start & 0xffff), data);
    }
    // The end record closes the file; with no image bytes and no field it is the whole text.
    text += hex_record(1, 0, QByteArray());
    return text;
}

} // namespace record
