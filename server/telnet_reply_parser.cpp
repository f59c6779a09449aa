/*
 * Turns telnet bytes into events. feed() adds a chunk to the buffer and notes whether it ends a
 * line or a prompt, take_new_bytes() cuts off the finished lines, and handle_line() drops echoes,
 * sets lines aside in `dump_text` or sends them to the sink, adding option and progress events.
 * feed() then hands out `dump_text` as one Receive if the command is a memory display. An
 * unfinished line stays in the buffer, with `scanned` marking how much of it has been searched.
 */
#include "server/telnet_reply_parser.h"

#include <QRegularExpression>

#include <cstring>
#include <utility>

namespace {

const QByteArray banner = QByteArrayLiteral("Open On-Chip Debugger");
const QByteArray line_end = QByteArrayLiteral("\r\n");
const QString crlf = QStringLiteral("\r\n");
const QString memory_display = QStringLiteral("mdb");

// Lines that never go to the dispatcher one by one: they wait for the next memory display.
bool is_set_aside(const QString &line)
{
    static const QString words[] = {
        QStringLiteral("qz32f030_erase"),        QStringLiteral("qz32f030_write"),
        QStringLiteral("options_read"),          QStringLiteral("options_write ok"),
        QStringLiteral("Open On-Chip Debugger"),
    };
    for (const QString &word : words)
        if (line.contains(word))
            return true;
    return false;
}

// The next CR LF at or after `from`, found by its LF: one quick pass over the bytes.
int find_line_end(const QByteArray &bytes, int from)
{
    // Starting one past `from` keeps the look back at newline - 1 inside the range: with CR LF at
    // 0 and 1, the search starts at 1 and returns 0. An LF without a CR does not end a line.
    for (int at = from + 1; at < bytes.size();) {
        const void *found =
            std::memchr(bytes.constData() + at, '\n', std::size_t(bytes.size() - at));
        if (!found)
            return -1;
        const int newline = int(static_cast<const char *>(found) - bytes.constData());
        if (bytes.at(newline - 1) == '\r')
            return newline - 1;
        at = newline + 1;
    }
    return -1;
}

QString decode_line(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

QRegularExpression progress_pattern(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

} // namespace

// Limits below 1 are raised to 1. A negative length would make mid() in take_new_bytes() return
// the whole rest of the buffer.
TelnetReplyParser::TelnetReplyParser(CommandSource command, EventSink sink, int line_bytes,
                                     int reply_chars)
    : command(std::move(command)), sink(std::move(sink)), max_line_bytes(qMax(line_bytes, 1)),
      max_reply_chars(qMax(reply_chars, 1))
{
}

void TelnetReplyParser::feed(const QByteArray &chunk)
{
    buffer.append(chunk);
    const int n = buffer.size();
    bool ends_with_line = false;
    bool ends_with_prompt = false;
    if (n >= 3 && buffer.at(n - 3) == '\r' && buffer.at(n - 2) == '\n' &&
        buffer.at(n - 1) == '\0') {
        // Left in place, this NUL would become a second line end in take_new_bytes().
        buffer.chop(1);
        ends_with_line = true;
    } else if (n >= 2 && buffer.at(n - 2) == '>' && buffer.at(n - 1) == ' ') {
        // A prompt has no line end of its own, so it is overwritten with one of the same length.
        // Text standing before it is thereby finished too, and a prompt alone becomes an empty
        // line, which handle_line() ignores.
        buffer[n - 2] = '\r';
        buffer[n - 1] = '\n';
        ends_with_prompt = true;
    }
    // So few bytes wait in the buffer with `scanned` unchanged, and the next chunk's pass covers
    // them.
    if (n < 3)
        return;

    take_new_bytes(qMin(scanned, buffer.size()));
    cut_long_line();

    if ((ends_with_line || ends_with_prompt) && !dump_text.isEmpty() &&
        command().contains(memory_display)) {
        // Emptied before the sink runs, since a handler may send the next command. `reply_chars`
        // is not reset here, so the limit counts all pieces of one reply together.
        const QString display = std::exchange(dump_text, QString());
        emit_event(ChannelEvent::Receive, display);
    }
}

void TelnetReplyParser::take_new_bytes(int from)
{
    // A NUL counts as a line end. Only the new bytes need rewriting, as earlier passes left none
    // in the old ones.
    if (buffer.indexOf('\0', from) >= 0) {
        QByteArray fresh = buffer.mid(from);
        fresh.replace('\0', "\r\n");
        buffer.truncate(from);
        buffer += fresh;
    }

    // Until its line ends, the banner is announced with every chunk.
    if (!banner_pending) {
        // The search steps back by the banner's length less one, to find a banner split across
        // chunks: with 21 banner bytes and `from` at 30, it starts at 10.
        const int banner_at = buffer.indexOf(banner, qMax(0, from - banner.size() + 1));
        if (banner_at >= 0) {
            buffer.remove(0, banner_at);
            // `from` moves with the bytes: if it was 30 and the banner began at 25, it is now 5.
            from = qMax(0, from - banner_at);
            banner_pending = true;
            if (banner_at > 0)
                dropped = 0; // the line that was cut went with what came before the banner
        }
    }
    if (banner_pending)
        emit_event(ChannelEvent::ConnectedOk);

    // A line end may straddle the old bytes and the new ones.
    int start = 0;
    for (int end = find_line_end(buffer, qMax(0, from - 1)); end >= 0;
         end = find_line_end(buffer, start)) {
        const int length = end - start;
        const int kept = qMin(length, max_line_bytes);
        // Bytes dropped by cut_long_line() belong to the line at the front of the buffer, so they
        // are counted for that line alone and then reset.
        const qint64 cut = (start == 0 ? std::exchange(dropped, 0) : 0) + (length - kept);
        QString line = decode_line(buffer.mid(start, kept));
        if (cut > 0)
            line += QStringLiteral("\u2026 [line cut: %1 more bytes dropped]").arg(cut);
        start = end + line_end.size();
        handle_line(line);
    }
    if (start > 0) {
        // The banner stood at the front of the buffer, so the first finished line was the
        // banner's.
        banner_pending = false;
        buffer.remove(0, start);
    }
    scanned = buffer.size();
}

void TelnetReplyParser::cut_long_line()
{
    // The line keeps its first bytes; its last two stay too, so that a line end or a prompt
    // split across chunks is still seen.
    const int keep = max_line_bytes + 2;
    if (buffer.size() <= keep)
        return;
    // With a limit of 10 and 20 bytes waiting, 8 go from the middle and 12 stay. When the line
    // ends, take_new_bytes() cuts the 2 tail bytes as well and reports 10 dropped.
    dropped += buffer.size() - keep;
    buffer.remove(max_line_bytes, buffer.size() - keep);
    scanned = buffer.size();
}

void TelnetReplyParser::set_aside(const QString &line)
{
    if (reply_cut)
        return;
    reply_chars += line.size() + crlf.size();
    // The line that passes the limit is left out whole. With a limit of 100 and 96 counted, a line
    // of 4 characters makes 102 with its line end, so the note takes its place.
    if (reply_chars > max_reply_chars) {
        // The note itself may pass the limit by its own length.
        dump_text +=
            QStringLiteral("\u2026 [reply cut at %1 characters]").arg(max_reply_chars) + crlf;
        reply_cut = true;
        return;
    }
    dump_text += line + crlf;
}

void TelnetReplyParser::handle_line(QString line)
{
    if (line.trimmed().isEmpty())
        return;
    // Turns a prompt in front of the text into blanks, which the trimmed comparison below then
    // ignores.
    line.replace(QLatin1Char('>'), QLatin1Char(' '));

    const QString current = command();
    // Containment is enough, so a line that is just a part of the command is dropped too.
    if (current.trimmed().contains(line.trimmed()))
        return; // the server's echo of the command

    // Setting a line aside does not end its handling: the option and progress checks below still
    // see it.
    if (current.contains(memory_display) || is_set_aside(line))
        set_aside(line);
    else
        emit_event(ChannelEvent::Receive, line);

    if (line.contains(QLatin1String("options_read"))) {
        line.remove(QStringLiteral("options_read "));
        emit_event(ChannelEvent::OptionsRead, line);
    }
    if (line.contains(QLatin1String("options_write")))
        emit_event(ChannelEvent::OptionsWrite, line.trimmed());

    emit_progress(line);
}

// Each recognised step gives two events: first a made-up Receive text for display, then the typed
// event with its numbers. The patterns match anywhere in the line and in either case, whereas the
// two end lines must match whole and exactly.
void TelnetReplyParser::emit_progress(const QString &line)
{
    // Every pattern holds this word, so a line without it cannot match any of them.
    if (!line.contains(QLatin1String("qz32f030_"), Qt::CaseInsensitive))
        return;

    static const QRegularExpression erase_start =
        progress_pattern("(qz32f030_erase first=)([0-9]+),last=([0-9]+)");
    static const QRegularExpression erase_sector =
        progress_pattern("(qz32f030_erase sector=)([0-9]+)( end)");
    static const QRegularExpression write_start = progress_pattern(
        "qz32f030_write buffer=0x[0-9A-F]+,offset=([0-9]+),count=([0-9]+),total_page=([0-9]+)");
    static const QRegularExpression write_page =
        progress_pattern("qz32f030_write page_index=([0-9]+) end");
    const QString trimmed = line.trimmed();

    QRegularExpressionMatch match = erase_start.match(line);
    if (match.hasMatch()) {
        emit_progress_text(QStringLiteral("erase start"));
        // "first=2,last=7" gives number 7 and first 2.
        ChannelEvent event{ChannelEvent::EraseStart, QString(), match.captured(3).toInt()};
        event.first = match.captured(2).toInt();
        sink(event);
    }
    match = erase_sector.match(line);
    if (match.hasMatch()) {
        emit_progress_text(QStringLiteral("erase sector ") + match.captured(2));
        emit_event(ChannelEvent::EraseSector, QString(), match.captured(2).toInt());
    }
    if (trimmed == QLatin1String("qz32f030_erase end")) {
        emit_progress_text(QStringLiteral("erase end"));
        emit_event(ChannelEvent::EraseEnd);
    }
    match = write_start.match(line);
    if (match.hasMatch()) {
        emit_progress_text(QStringLiteral("write start, ") + match.captured(3) +
                           QStringLiteral(" pages "));
        // The number is one less than the page count: total_page=16 gives 15, though the text
        // above says 16 pages.
        ChannelEvent event{ChannelEvent::WriteStart, QString(), match.captured(3).toInt() - 1};
        event.offset = match.captured(1).toLongLong();
        event.words = match.captured(2).toLongLong();
        sink(event);
    }
    match = write_page.match(line);
    if (match.hasMatch()) {
        emit_progress_text(QStringLiteral("write page ") + match.captured(1));
        emit_event(ChannelEvent::WritePage, QString(), match.captured(1).toInt());
    }
    if (trimmed == QLatin1String("qz32f030_write end")) {
        emit_progress_text(QStringLiteral("write end"));
        emit_event(ChannelEvent::WriteEnd);
    }
}

void TelnetReplyParser::emit_event(ChannelEvent::Kind kind, const QString &text, int number)
{
    sink(ChannelEvent{kind, text, number});
}

void TelnetReplyParser::emit_progress_text(const QString &text)
{
    ChannelEvent event{ChannelEvent::Receive, text};
    event.progress_text = true;
    sink(event);
}
