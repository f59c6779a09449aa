#pragma once

#include <QByteArray>
#include <QString>

#include <QMetaType>

#include <functional>

// One thing the debug server's telnet replies told us: the banner, a line for the response
// dispatcher, a flash-driver progress step or an option-byte reply.
struct ChannelEvent {
    enum Kind {
        ConnectedOk,
        Receive,
        EraseStart,
        EraseSector,
        EraseEnd,
        WriteStart,
        WritePage,
        WriteEnd,
        OptionsRead,
        OptionsWrite,
    };
    Kind kind;
    QString text;   // Receive, OptionsRead, OptionsWrite
    int number = 0; // EraseStart, EraseSector, WriteStart, WritePage
    // Receive: a text the channel made up for a progress line, not a line of the server's.
    bool progress_text = false;
    // The rest of a progress line. EraseStart: the first sector; WriteStart: the offset of
    // the run into flash and its length in 32-bit words.
    int first = 0;
    qint64 offset = 0;
    qint64 words = 0;
};

// Cuts the byte stream of the telnet port into lines and turns them into events, without a
// socket, so that every rule can be fed chunk by chunk. The command in flight is asked for
// afresh for every line, because a handler of one line may send the next command.
class TelnetReplyParser {
public:
    using CommandSource = std::function<QString()>;
    using EventSink = std::function<void(const ChannelEvent &)>;

    TelnetReplyParser(CommandSource command, EventSink sink);

    // One ready-read notification's worth of bytes.
    void feed(const QByteArray &chunk);

    // A new command goes out: lines set aside under earlier commands are dropped, so that they
    // never lead the new command's memory display.
    void begin_command() { dump_text.clear(); }

    // Bytes of a line whose end has not arrived yet.
    const QByteArray &pending_bytes() const { return buffer; }
    // Lines set aside for the next memory display.
    const QString &collected_text() const { return dump_text; }

private:
    void handle_line(QString line);
    void emit_progress(const QString &line);
    void emit_event(ChannelEvent::Kind kind, const QString &text = QString(), int number = 0);
    void emit_progress_text(const QString &text);

    CommandSource command;
    EventSink sink;
    QByteArray buffer;
    QString dump_text;
};

Q_DECLARE_METATYPE(ChannelEvent)
