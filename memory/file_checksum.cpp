/*
 * Computes a CRC-16 one byte at a time from a 256-entry table that is built on the first call and
 * kept.
 */
#include "memory/file_checksum.h"

#include <QFile>
#include <array>

namespace {

std::array<quint16, 256> make_table()
{
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // The byte starts in the high half and is shifted out over eight rounds. Byte 1 starts as
        // 0x0100, reaches 0x8000 after seven, and the eighth yields 0x1021.
        quint16 crc = static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                 : static_cast<quint16>(crc << 1);
        table[static_cast<size_t>(byte)] = crc;
    }
    return table;
}

} // namespace

// Passing the result of one block as `crc` for the next gives the checksum of both joined.
quint16 crc16_xmodem(const char *data, qint64 size, quint16 crc)
{
    static const std::array<quint16, 256> table = make_table();
    for (qint64 i = 0; i < size; ++i) {
        // The cast to quint8 matters: a plain char may be negative.
        const auto index = static_cast<quint8>((crc >> 8) ^ static_cast<quint8>(data[i]));
        crc = static_cast<quint16>((crc << 8) ^ table[index]);
    }
    return crc;
}

quint16 file_checksum(const QString &path, qint64 &size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0xFFFF;
    const QByteArray bytes = file.readAll();
    size = bytes.size();
    return crc16_xmodem(bytes.constData(), bytes.size());
}
