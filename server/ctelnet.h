#pragma once

#include "server/command_link.h"
#include "server/telnet_reply_parser.h"

#include <QQueue>
#include <QString>
#include <QStringList>

// The text channel to the debug server's telnet command port, over a link that carries its
// bytes. Commands wait in a queue and go out one line at a time: a line is written once the
// server has shown its prompt after the previous one, so every reply is read against the
// command it answers. The rules that turn the replies into events live in TelnetReplyParser.
class CTelnet : public QObject {
    Q_OBJECT

public:
    // Takes ownership of `link`.
    explicit CTelnet(CommandLink *link, QObject *parent = nullptr);

    // Opens the link; the server's banner follows as connectedok.
    void open();
    // Cuts the link off at once; no signal follows.
    void abort();

    // Queues complete command lines ("halt\r\ntargets\r\n"); the whole text is one command.
    // Returns the tag by which command_finished names it.
    quint64 send_command(const QString &command);
    // The command whose reply is being read; empty when none is in flight.
    QString current_command() const;
    quint64 current_tag() const;
    // Why the link failed, once failed has been emitted, and the system's words for it.
    CommandLink::Failure failure() const { return link->failure(); }
    QString failure_text() const { return link->failure_text(); }
    // True once the server's banner and first prompt have arrived.
    bool is_greeted() const { return state_ != LineState::Greeting; }

signals:
    // The server's banner has arrived: the channel is open.
    void connectedok();
    // Everything the server said, cut into events (the banner's ConnectedOk included).
    void event_received(const ChannelEvent &event);
    // The prompt after the command's last line has arrived.
    void command_finished(quint64 tag);
    // The link is open (the server has not necessarily greeted yet).
    void opened();
    // The link could not be opened, or broke.
    void failed();
    // The link, once open, is closed.
    void closed();

private:
    void on_readyRead(const QByteArray &chunk);

    struct Command {
        quint64 tag;
        QString text;
        QStringList lines; // each with its own line end
    };
    // Where the server is with the line in flight: it acknowledges a line with CR LF NUL
    // before it runs it, and shows its prompt CR "> " once the line's output is complete.
    enum class LineState { Greeting, Idle, AwaitingAck, AwaitingPrompt };

    // Finds a short marker in a stream that arrives in chunks. The markers used here have no
    // prefix that is also their suffix, so one count of matched bytes is all the state.
    struct MarkerScan {
        QByteArray marker;
        int matched = 0;
        // Position just past the marker's end in `bytes` from `from` on, or -1.
        int find(const QByteArray &bytes, int from);
    };

    void deliver(const ChannelEvent &event);
    void advance(const QByteArray &chunk);
    void start_next_command();
    void write_next_line();

    CommandLink *link;
    TelnetReplyParser parser;
    QQueue<Command> queue;
    Command in_flight;
    bool has_command = false;
    quint64 last_tag = 0;
    LineState state_ = LineState::Greeting;
    MarkerScan banner_scan{QByteArrayLiteral("Open On-Chip Debugger"), 0};
    MarkerScan ack_scan{QByteArrayLiteral("\r\n\0"), 0};
    MarkerScan prompt_scan{QByteArrayLiteral("\r> "), 0};
    bool banner_seen = false;
};
