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

    // A line longer than 64 KiB keeps its first 64 KiB; the text set aside for one reply
    // (a memory display, over all its pieces) keeps its first 32 Mi characters. What goes beyond is
    // dropped, and a note says so.
    static constexpr int default_max_line_bytes = 64 * 1024;
    static constexpr int default_max_reply_chars = 32 * 1024 * 1024;

    TelnetReplyParser(CommandSource command, EventSink sink,
                      int max_line_bytes = default_max_line_bytes,
                      int max_reply_chars = default_max_reply_chars);

    // One ready-read notification's worth of bytes. Only the bytes not seen before are
    // looked at, so a line that arrives in many chunks costs no more than one that arrives
    // whole.
    void feed(const QByteArray &chunk);

    // A new command goes out: lines set aside under earlier commands are dropped, so that they
    // never lead the new command's memory display.
    void begin_command()
    {
        dump_text.clear();
        reply_chars = 0;
        reply_cut = false;
    }

    // Bytes of a line whose end has not arrived yet.
    const QByteArray &pending_bytes() const { return buffer; }
    // Lines set aside for the next memory display.
    const QString &collected_text() const { return dump_text; }

private:
    void take_new_bytes(int from);
    void cut_long_line();
    void set_aside(const QString &line);
    void handle_line(QString line);
    void emit_progress(const QString &line);
    void emit_event(ChannelEvent::Kind kind, const QString &text = QString(), int number = 0);
    void emit_progress_text(const QString &text);

    CommandSource command;
    EventSink sink;
    int max_line_bytes;
    int max_reply_chars;
    QByteArray buffer;
    int scanned = 0;             // leading bytes of `buffer` already looked at
    qint64 dropped = 0;          // bytes cut out of the line in `buffer`
    bool banner_pending = false; // `buffer` starts with the banner, whose line has not ended
    qint64 reply_chars = 0;      // characters set aside for this command so far
    bool reply_cut = false;      // lines of this reply were no longer set aside
    QString dump_text;
};

Q_DECLARE_METATYPE(ChannelEvent)
