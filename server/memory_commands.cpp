/*
 * Builds the two memory commands as text and turns the server's textual answers back into bytes
 * and lines. A read's reply is walked once, line by line, by parse_read_reply: a refusal goes to
 * the failures, a line with an address head gives bytes, and anything else is passed over. The
 * functions keep no state between calls, so a reply that arrives in pieces has to be joined before
 * it is parsed.
 */
#include "server/memory_commands.h"

#include "image/hex_digit.h"

#include <QStringView>

namespace memory_commands {
namespace {

// "0x", eight hex digits, ":" and a blank: the start of one line of a memory display.
bool is_memory_line_head(QStringView line)
{
    // The length is tested first, since at() needs an index inside the line.
    if (line.size() < 12 || line.at(0) != QLatin1Char('0') ||
        (line.at(1) != QLatin1Char('x') && line.at(1) != QLatin1Char('X')) ||
        line.at(10) != QLatin1Char(':') || line.at(11) != QLatin1Char(' '))
        return false;
    for (int i = 2; i < 10; ++i)
        if (qzimage::hex_digit_value(line.at(i).unicode()) < 0)
            return false;
    return true;
}

const QString failed_read_marker = QStringLiteral("Failed to read memory at ");

} // namespace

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
    // A byte takes three characters, two digits and a blank, so a third of the text is room enough
    // and append need not grow the buffer.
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
            // In "0x20000000: 0a ff " the pairs start at 12 and 15 and give 0x0a and 0xff; at 18
            // the line is over. A last pair with no blank behind it is not taken.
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

} // namespace memory_commands
