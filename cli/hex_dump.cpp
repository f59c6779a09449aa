/*
 * Formats bytes as text lines of address, hexadecimal and printable characters; empty input gives
 * an empty string.
 */
#include "cli/hex_dump.h"

QString hex_dump(quint32 address, const QByteArray &bytes)
{
    constexpr int per_line = 16;
    QString text;
    // A full line takes 79 characters for 16 bytes, just under five a byte.
    text.reserve(bytes.size() * 5);
    for (int start = 0; start < bytes.size(); start += per_line) {
        text += QStringLiteral("%1 ").arg(address + quint32(start), 8, 16, QLatin1Char('0'));
        QString ascii;
        for (int i = start; i < start + per_line; ++i) {
            if (i == start + per_line / 2)
                text += QLatin1Char(' ');
            if (i >= bytes.size()) {
                // Three spaces stand for each missing byte, so a short last line keeps its text
                // column aligned.
                text += QStringLiteral("   ");
                continue;
            }
            const uchar byte = uchar(bytes.at(i));
            text += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0'));
            ascii += byte >= 32 && byte < 127 ? QChar(byte) : QLatin1Char('.');
        }
        text += QStringLiteral("  |") + ascii + QStringLiteral("|\n");
    }
    return text;
}
