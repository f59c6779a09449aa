#include "memory/device_memory_rules.h"

#include "image/hex_digit.h"
#include "memory/hex_grid_rules.h"

#include <QStringView>

namespace device_memory {
namespace {

// "0x", eight hex digits, ":" and a blank: the start of one line of a memory display.
bool is_memory_line_head(QStringView line)
{
    if (line.size() < 12 || line.at(0) != QLatin1Char('0') ||
        (line.at(1) != QLatin1Char('x') && line.at(1) != QLatin1Char('X')) ||
        line.at(10) != QLatin1Char(':') || line.at(11) != QLatin1Char(' '))
        return false;
    for (int i = 2; i < 10; ++i)
        if (qzimage::hex_digit_value(line.at(i).unicode()) < 0)
            return false;
    return true;
}

bool parse_digits(const QString &digits, int base, quint32 *value)
{
    if (digits.isEmpty())
        return false;
    quint64 result = 0;
    for (const QChar c : digits) {
        const int digit = qzimage::hex_digit_value(c.unicode());
        if (digit < 0 || digit >= base)
            return false;
        result = result * static_cast<quint64>(base) + static_cast<quint64>(digit);
        if (result > 0xFFFFFFFFULL)
            return false;
    }
    *value = static_cast<quint32>(result);
    return true;
}

const QString failed_write_marker = QStringLiteral("Failed to write memory at ");
const QString failed_read_marker = QStringLiteral("Failed to read memory at ");

} // namespace

bool parse_read_field(const QString &text, quint32 *value)
{
    if (text.startsWith(QLatin1String("0x")))
        return parse_digits(text.mid(2), 16, value);
    return parse_digits(text, 10, value);
}

QString read_command(quint32 address, quint32 size)
{
    return QStringLiteral("mdb 0x%1 0x%2\r\n").arg(address, 0, 16).arg(size, 0, 16);
}

QString write_command(quint32 address, quint8 value)
{
    return QStringLiteral("mwb 0x%1 0x%2\r\n")
        .arg(address, 8, 16, QLatin1Char('0'))
        .arg(value, 2, 16, QLatin1Char('0'));
}

ReadReply parse_read_reply(const QString &text)
{
    // Written out by hand: a 64 KiB read is 2048 lines of 32 pairs each.
    constexpr int address_length = 12; // "0x" + eight digits + ":" + " "
    ReadReply reply;
    reply.bytes.reserve(text.size() / 3);
    int line_start = 0;
    while (line_start <= text.size()) {
        int line_end = text.indexOf(QLatin1Char('\n'), line_start);
        if (line_end < 0)
            line_end = text.size();
        // Lines may carry the server's CR and the NUL that follows a line end.
        int pos = line_start;
        while (pos < line_end && (text.at(pos).isSpace() || text.at(pos).unicode() == 0))
            ++pos;
        const QStringView line = QStringView(text).mid(pos, line_end - pos);
        if (line.contains(failed_read_marker)) {
            reply.failures.append(line.trimmed().toString());
        } else if (is_memory_line_head(line)) {
            for (int i = address_length; i + 2 < line.size() && line.at(i + 2) == QLatin1Char(' ');
                 i += 3) {
                const int high = qzimage::hex_digit_value(line.at(i).unicode());
                const int low = qzimage::hex_digit_value(line.at(i + 1).unicode());
                if (high < 0 || low < 0)
                    break;
                reply.bytes.append(static_cast<char>(high << 4 | low));
            }
        }
        line_start = line_end + 1;
    }
    return reply;
}

QStringList reply_lines(const QString &text)
{
    QStringList lines;
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

bool failed_write_address(const QString &line, quint32 *address)
{
    if (!line.contains(failed_write_marker))
        return false;
    QString rest = QString(line).remove(failed_write_marker).trimmed();
    if (rest.startsWith(QLatin1String("0x")) || rest.startsWith(QLatin1String("0X")))
        rest.remove(0, 2);
    return parse_digits(rest, 16, address);
}

} // namespace device_memory
