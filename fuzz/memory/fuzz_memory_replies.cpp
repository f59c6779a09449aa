// Memory-display and byte-write replies come straight from the debug server's telnet output.
#include "memory/device_memory_rules.h"
#include "server/memory_commands.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    // Every byte taken costs three characters of a memory line, after its 12-character head.
    const memory_commands::ReadReply reply = memory_commands::parse_read_reply(text);
    if (reply.bytes.size() > text.size() / 3)
        abort();

    // A memory display of the bytes found must give back exactly those bytes.
    QString display;
    for (int offset = 0; offset < reply.bytes.size(); offset += 32) {
        display +=
            QStringLiteral("0x%1: ").arg(0x20000000u + unsigned(offset), 8, 16, QLatin1Char('0'));
        for (int i = offset; i < qMin(offset + 32, int(reply.bytes.size())); ++i)
            display +=
                QStringLiteral("%1 ").arg(quint8(reply.bytes.at(i)), 2, 16, QLatin1Char('0'));
        display += QStringLiteral("\r\n");
    }
    const memory_commands::ReadReply again = memory_commands::parse_read_reply(display);
    if (again.bytes != reply.bytes || !again.failures.isEmpty())
        abort();

    for (const QString &line : memory_commands::reply_lines(text))
        if (line.isEmpty() || line != line.trimmed())
            abort();
    quint32 value = 0;
    if (device_memory::parse_read_field(text, &value) &&
        !device_memory::parse_read_field(QString::number(value), &value))
        abort();
    return 0;
}
