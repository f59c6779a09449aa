// One line of 200 MB without a line end, as a flooding server sends it, through the channel's
// line handling in 64 KiB chunks, beside a floor that only looks for a line end in the same
// chunks. The handling looks at each byte once, so its time grows with the bytes, not with
// the bytes times the chunks; what it holds stays at its line limit.
#include "server/telnet_reply_parser.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

int main()
{
    constexpr qint64 line_bytes = 200LL * 1000 * 1000;
    constexpr int chunk_size = 64 * 1024;
    const QByteArray chunk(chunk_size, 'x');
    const qint64 chunks = line_bytes / chunk_size;

    QElapsedTimer timer;
    timer.start();
    qint64 ends = 0;
    for (qint64 i = 0; i < chunks; ++i)
        ends += std::memchr(chunk.constData(), '\n', std::size_t(chunk.size())) != nullptr;
    const qint64 floor_ms = timer.elapsed();

    qint64 events = 0;
    TelnetReplyParser parser([] { return QStringLiteral("halt\r\n"); },
                             [&events](const ChannelEvent &) { ++events; });
    int most_held = 0;
    timer.restart();
    for (qint64 i = 0; i < chunks; ++i) {
        parser.feed(chunk);
        most_held = qMax(most_held, parser.pending_bytes().size());
    }
    parser.feed("\r\n");
    const qint64 parser_ms = timer.elapsed();

    std::printf("200 MB line in 64 KiB chunks: %lld ms (floor, a scan for line ends: %lld ms); "
                "most bytes held %d, events %lld, line ends in the floor %lld\n",
                static_cast<long long>(parser_ms), static_cast<long long>(floor_ms), most_held,
                static_cast<long long>(events), static_cast<long long>(ends));
    return 0;
}
