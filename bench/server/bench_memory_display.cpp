// A 4 MiB memory display, as the debug server prints it for "mdb", through the channel's
// line handling and the dispatcher's routing in 64 KiB chunks, beside a floor that only
// splits the same chunks at their line ends.
#include "server/reply_log.h"
#include "server/telnet_reply_parser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <cstdio>

namespace {

// 4 MiB at 32 bytes a row gives 131072 rows. The whole reply is built before the clock starts, so
// its cost is in neither figure.
constexpr int display_bytes = 4 * 1024 * 1024;
constexpr int chunk_size = 64 * 1024;
constexpr int rounds = 5;
// The same text serves as the echo at the head of the output, as the parser's answer for the
// command in flight and as the key for the routing; the three must agree.
const QString read_command = QStringLiteral("mdb 0x20000000 4194304\r\n");

// Each row takes 110 bytes: 12 for the address and its colon, 96 for 32 values of three
// characters, 2 for the line end. The reserve of four bytes per memory byte covers that, so the
// string does not regrow while it is filled.
QByteArray server_output()
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out = read_command.toLatin1() + QByteArray(1, '\0');
    out.reserve(display_bytes * 4);
    for (int address = 0; address < display_bytes; address += 32) {
        out += "0x" + QByteArray::number(0x20000000 + address, 16).rightJustified(8, '0') + ": ";
        for (int i = 0; i < 32; ++i) {
            // The product is taken before the mask: address 32 with i 1 gives 33 * 7 = 231,
            // printed as "e7 ".
            const int value = (address + i) * 7 & 0xff;
            out += hex[value >> 4];
            out += hex[value & 15];
            out += ' ';
        }
        out += "\r\n";
    }
    out += "\r\n\r> ";
    return out;
}

// Cuts by size alone, so a row or even a CRLF pair may fall across two chunks, as it can on a
// socket. The 14417950 bytes of output make 221 chunks, the last one of 30 bytes.
QList<QByteArray> chunks_of(const QByteArray &bytes)
{
    QList<QByteArray> chunks;
    for (int at = 0; at < bytes.size(); at += chunk_size)
        chunks.append(bytes.mid(at, chunk_size));
    return chunks;
}

// Returns the size of the display handed to the dispatcher, to keep the work observable.
qint64 through_channel(const QList<QByteArray> &chunks)
{
    qint64 delivered = 0;
    // A new parser for each call, so no round starts with bytes left over from the one before.
    TelnetReplyParser parser([] { return read_command; },
                             [&delivered](const ChannelEvent &event) {
                                 if (event.kind == ChannelEvent::Receive &&
                                     reply_log::route(read_command, event.text) ==
                                         reply_log::Route::MemoryRead)
                                     delivered += event.text.size();
                             });
    for (const QByteArray &chunk : chunks)
        parser.feed(chunk);
    return delivered;
}

// Keeps the unfinished tail of a chunk in `pending`, so a row or CRLF cut in two is found once the
// next chunk is joined on. The prompt at the end has no CRLF and is not counted: 131072 rows, the
// echo and the blank line make 131074.
qint64 split_at_line_ends(const QList<QByteArray> &chunks)
{
    qint64 lines = 0;
    QByteArray pending;
    for (const QByteArray &chunk : chunks) {
        pending += chunk;
        int start = 0;
        for (int end = pending.indexOf("\r\n", start); end >= 0;
             end = pending.indexOf("\r\n", start)) {
            ++lines;
            start = end + 2;
        }
        // Removed once per chunk, not once per line, which would shift the rest of the buffer each
        // time.
        pending.remove(0, start);
    }
    return lines;
}

// Takes the fastest round, the one least disturbed by other load on the machine. `result` is
// overwritten each round and keeps the last value; MB here means a million bytes.
template <typename Work> double best_mb_per_s(qint64 bytes, Work work, qint64 &result)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        result = work();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        best = std::max(best, double(bytes) / 1e6 / seconds);
    }
    return best;
}

} // namespace

int main()
{
    const QByteArray output = server_output();
    const QList<QByteArray> chunks = chunks_of(output);
    qint64 delivered = 0, lines = 0;
    const double channel = best_mb_per_s(
        output.size(), [&] { return through_channel(chunks); }, delivered);
    const double floor = best_mb_per_s(
        output.size(), [&] { return split_at_line_ends(chunks); }, lines);
    std::printf("memory display: %d bytes of memory, %lld bytes of output in %d chunks of %d\n",
                display_bytes, static_cast<long long>(output.size()), int(chunks.size()),
                chunk_size);
    std::printf("channel + dispatcher: %8.1f MB/s (%lld characters handed out)\n", channel,
                static_cast<long long>(delivered));
    std::printf("floor (split at CRLF): %8.1f MB/s (%lld lines)\n", floor,
                static_cast<long long>(lines));
    std::printf("ratio floor/channel: %.1f\n", floor / channel);
    // Zero characters delivered means that nothing was routed as a memory read, so the speed
    // printed above would say nothing; the exit status tells.
    return delivered > 0 ? 0 : 1;
}
