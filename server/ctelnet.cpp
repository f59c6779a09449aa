/*
 * Sends queued commands line by line and follows the server by scanning its bytes for the banner,
 * the acknowledgement and the prompt. Each chunk goes first to the parser, which turns it into
 * events, then to advance, which moves the line state and writes whatever is due. A command stays
 * in flight until the prompt after its last line; commands queued before the greeting wait for the
 * first prompt.
 */
#include "server/ctelnet.h"

namespace {

// "halt\r\ntargets\r\n" -> "halt\r\n", "targets\r\n". A last line without its end gets one,
// since the server runs a line only when its end arrives; an empty text is one empty line.
QStringList command_lines(const QString &text)
{
    QStringList lines;
    int start = 0;
    while (start < text.size()) {
        const int end = text.indexOf(QLatin1Char('\n'), start);
        const int next = end < 0 ? text.size() : end + 1;
        lines.append(text.mid(start, next - start));
        start = next;
    }
    if (lines.isEmpty())
        lines.append(QString());
    if (!lines.last().endsWith(QLatin1Char('\n')))
        lines.last() += QStringLiteral("\r\n");
    return lines;
}

} // namespace

// The match count survives between calls, so a CR ending one chunk and "> " opening the next still
// match, giving 2. A mismatching byte is tried again as the marker's first: in "\r\r> " the second
// CR restarts the match, which ends at 4.
int CTelnet::MarkerScan::find(const QByteArray &bytes, int from)
{
    for (int i = from; i < bytes.size(); ++i) {
        if (bytes.at(i) == marker.at(matched)) {
            if (++matched == marker.size()) {
                matched = 0;
                return i + 1;
            }
        } else {
            matched = bytes.at(i) == marker.at(0) ? 1 : 0;
        }
    }
    return -1;
}

CTelnet::CTelnet(CommandLink *command_link, QObject *parent)
    : QObject(parent), link(command_link),
      parser([this] { return current_command(); },
             [this](const ChannelEvent &event) { deliver(event); })
{
    link->setParent(this);
    connect(link, &CommandLink::received, this, &CTelnet::on_readyRead);
    connect(link, &CommandLink::opened, this, &CTelnet::opened);
    connect(link, &CommandLink::failed, this, &CTelnet::failed);
    connect(link, &CommandLink::closed, this, &CTelnet::closed);
}

void CTelnet::open()
{
    link->open();
}

void CTelnet::abort()
{
    // Disconnecting first keeps signals the link emits while aborting from reaching this object.
    link->disconnect(this);
    link->abort();
}

quint64 CTelnet::send_command(const QString &command)
{
    // Tags start at 1, which leaves 0 free for current_tag to mean that no command is in flight.
    queue.enqueue(Command{++last_tag, command, command_lines(command)});
    if (state_ == LineState::Idle && !has_command)
        start_next_command();
    return last_tag;
}

QString CTelnet::current_command() const
{
    return has_command ? in_flight.text : QString();
}

quint64 CTelnet::current_tag() const
{
    return has_command ? in_flight.tag : 0;
}

void CTelnet::on_readyRead(const QByteArray &chunk)
{
    // Every event of this chunk belongs to the command in flight: the prompt that ends its
    // reply is the last thing the server sends before it waits for the next line.
    parser.feed(chunk);
    // Must follow the feed: advance may finish this command and start the next, which would change
    // what current_command tells the parser.
    advance(chunk);
}

void CTelnet::advance(const QByteArray &chunk)
{
    int at = 0;
    while (at < chunk.size()) {
        switch (state_) {
        case LineState::Greeting: {
            if (!banner_seen) {
                const int end = banner_scan.find(chunk, at);
                if (end < 0)
                    return;
                banner_seen = true;
                at = end;
            }
            const int end = prompt_scan.find(chunk, at);
            if (end < 0)
                return;
            at = end;
            state_ = LineState::Idle;
            start_next_command();
            break;
        }
        case LineState::Idle:
            return; // output nobody asked for, already handed to the parser
        case LineState::AwaitingAck: {
            const int end = ack_scan.find(chunk, at);
            if (end < 0)
                return;
            // Scanning resumes just past the acknowledgement, so a chunk that also holds the
            // prompt is handled in the same loop.
            at = end;
            prompt_scan.matched = 0;
            state_ = LineState::AwaitingPrompt;
            break;
        }
        case LineState::AwaitingPrompt: {
            const int end = prompt_scan.find(chunk, at);
            if (end < 0)
                return;
            at = end;
            if (!in_flight.lines.isEmpty()) {
                write_next_line();
                break;
            }
            // The tag is copied and the state made idle before the signal, because a handler may
            // call send_command, which then starts at once and replaces in_flight.
            const quint64 tag = in_flight.tag;
            has_command = false;
            state_ = LineState::Idle;
            emit command_finished(tag);
            // A handler may already have started the next command.
            if (!has_command)
                start_next_command();
            break;
        }
        }
    }
}

void CTelnet::start_next_command()
{
    if (has_command || queue.isEmpty())
        return;
    in_flight = queue.dequeue();
    has_command = true;
    parser.begin_command();
    write_next_line();
}

void CTelnet::write_next_line()
{
    // There is a line to take: command_lines returns at least one, and advance comes here only
    // while some remain.
    const QString line = in_flight.lines.takeFirst();
    ack_scan.matched = 0;
    // Set before the write, so a reply arriving during it is already read as this line's.
    state_ = LineState::AwaitingAck;
    link->write(line.toLocal8Bit());
}

void CTelnet::deliver(const ChannelEvent &event)
{
    emit event_received(event);
    if (event.kind == ChannelEvent::ConnectedOk)
        emit connectedok();
}
