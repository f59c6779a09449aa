/*
 * A telnet socket that feeds whatever arrives to a reply parser and re-emits the parser's events
 * as Qt signals. The parser asks for the current command through a callback, so the text last
 * given to send_command() decides how replies are sorted.
 */
#include "session/ctelnet.h"

CTelnet::CTelnet(QObject *parent)
    : QTcpSocket(parent),
      parser([this] { return command; }, [this](const ChannelEvent &event) { deliver(event); })
{
    connect(this, &QIODevice::readyRead, this, &CTelnet::on_readyRead);
}

void CTelnet::send_command(const QString &text)
{
    // Stored before writing, and even when not connected, so that the parser can recognise the
    // echo. The text is sent as given, with no line end added.
    command = text;
    // A socket that is not connected writes nothing (and would only warn about it).
    if (state() == QAbstractSocket::ConnectedState)
        write(text.toLocal8Bit());
}

QString CTelnet::current_command() const
{
    return command;
}

void CTelnet::on_readyRead()
{
    parser.feed(readAll());
}

// Called from within feed(). The signals carry just the text or the number; an event's first,
// offset, words and progress_text are not passed on.
void CTelnet::deliver(const ChannelEvent &event)
{
    switch (event.kind) {
    case ChannelEvent::ConnectedOk:
        emit connectedok();
        break;
    case ChannelEvent::Receive:
        emit receive(event.text);
        break;
    case ChannelEvent::EraseStart:
        // The number is the last sector, not a count.
        emit erase_start(event.number);
        break;
    case ChannelEvent::EraseSector:
        emit erase_sector(event.number);
        break;
    case ChannelEvent::EraseEnd:
        emit erase_end();
        break;
    case ChannelEvent::WriteStart:
        // The number is the page count less one.
        emit write_start(event.number);
        break;
    case ChannelEvent::WritePage:
        emit write_page(event.number);
        break;
    case ChannelEvent::WriteEnd:
        emit write_end();
        break;
    case ChannelEvent::OptionsRead:
        emit options_read(event.text);
        break;
    case ChannelEvent::OptionsWrite:
        emit options_write(event.text);
        break;
    }
}
