#include "memory/device_memory_rules.h"

#include <QRegularExpression>

namespace device_memory {
namespace {

bool parse_digits(const QString &digits, int base, quint32 *value)
{
    if (digits.isEmpty())
        return false;
    quint64 result = 0;
    for (const QChar c : digits) {
        int digit = -1;
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0)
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
    static const QRegularExpression memory_line(QStringLiteral("^0x[0-9a-f]{8}: "),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression byte_pair(QStringLiteral("\\G([0-9a-f]{2}) "),
                                              QRegularExpression::CaseInsensitiveOption);
    ReadReply reply;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw_line : lines) {
        // Lines may carry the server's CR and the NUL that follows a line end.
        QString line = raw_line;
        while (!line.isEmpty() && (line.at(0).isSpace() || line.at(0).unicode() == 0))
            line.remove(0, 1);
        if (line.contains(failed_read_marker)) {
            reply.failures.append(line.trimmed());
            continue;
        }
        const QRegularExpressionMatch head = memory_line.match(line);
        if (!head.hasMatch())
            continue;
        int pos = head.capturedEnd();
        for (QRegularExpressionMatch pair = byte_pair.match(line, pos); pair.hasMatch();
             pair = byte_pair.match(line, pos)) {
            quint32 value = 0;
            parse_digits(pair.captured(1), 16, &value);
            reply.bytes.append(static_cast<char>(value));
            pos = pair.capturedEnd();
        }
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
