// The reply buffer under long and unterminated lines: arbitrary bytes in arbitrary chunks,
// with limits small enough that most inputs pass them. Whatever arrives, the buffer holds no
// more than its line limit, a reply no more than its limit, and no line handed out is longer
// than the line limit and its note.
#include "server/telnet_reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int max_line = 64;
constexpr int max_reply = 512;
constexpr int longest_note = 64;

const QString commands[] = {
    QString(),
    QStringLiteral("halt\r\n"),
    QStringLiteral("mdb 0x20000000 64\r\n"),
    QStringLiteral("program {fw.bin} verify reset\r\n"),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: the command in flight; then runs of [length byte][bytes...], lengths up to
    // 256 so that one chunk can hold several limits' worth.
    if (size < 1)
        return 0;
    const QString command = commands[data[0] % 4];
    TelnetReplyParser parser([&command] { return command; },
                             [&command](const ChannelEvent &event) {
                                 if (event.kind != ChannelEvent::Receive || event.progress_text)
                                     return;
                                 const bool display = command.startsWith(QLatin1String("mdb"));
                                 const int limit = display ? max_reply : max_line;
                                 if (event.text.size() > limit + longest_note)
                                     std::abort();
                             },
                             max_line, max_reply);
    parser.begin_command();
    for (size_t at = 1; at < size;) {
        const size_t length = data[at] + 1u;
        const size_t begin = at + 1;
        const size_t end = begin + length < size ? begin + length : size;
        parser.feed(QByteArray(reinterpret_cast<const char *>(data) + begin, int(end - begin)));
        at = end;
        if (parser.pending_bytes().size() > max_line + 2 ||
            parser.collected_text().size() > max_reply + longest_note)
            std::abort();
    }
    return 0;
}
