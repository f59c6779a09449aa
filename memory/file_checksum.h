#pragma once

#include <QString>
#include <QtGlobal>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR) of a byte block.
quint16 crc16_xmodem(const char *data, qint64 size, quint16 crc = 0);

// Reads the file whole, sets `size` to its length and returns its CRC-16/XMODEM. When the
// file cannot be opened it returns 0xFFFF and leaves `size` as the caller set it.
quint16 file_checksum(const QString &path, qint64 &size);
