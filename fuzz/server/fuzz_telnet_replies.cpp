// Arbitrary bytes from the telnet port, cut into arbitrary chunks, under a few commands in
// flight: the channel must not crash or hang, and keep no more than it was given.
#include "server/telnet_reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString commands[] = {
    QString(),
    QStringLiteral("halt\r\ntargets\r\n"),
    QStringLiteral("mdb 0x20000000 64\r\n"),
    QStringLiteral("qz32f030 options_read 0\r\n"),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: the command in flight; then runs of [length byte][bytes...].
    if (size < 1)
        return 0;
    QString command = commands[data[0] % 4];
    size_t events = 0;
    TelnetReplyParser parser([&command] { return command; },
                             [&events](const ChannelEvent &) { ++events; });
    size_t fed = 0;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at] % 64 + 1;
        const size_t begin = at + 1;
        const size_t end = begin + length < size ? begin + length : size;
        parser.feed(QByteArray(reinterpret_cast<const char *>(data) + begin, int(end - begin)));
        fed += end - begin;
        at = end;
        // A zero byte turns into two; nothing else grows what the channel holds.
        if (size_t(parser.pending_bytes().size()) > 2 * fed + 2 ||
            size_t(parser.collected_text().size()) > 2 * fed + 2)
            std::abort();
    }
    // Each fed byte can finish at most a few lines, each giving at most three events.
    if (events > 8 * fed + 8)
        std::abort();
    return 0;
}
