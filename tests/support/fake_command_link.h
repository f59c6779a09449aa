#pragma once

#include "server/command_link.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <functional>

// The server's command port in-process, in its framing: once open, the banner and a prompt;
// for each line it gets, the echo and CR LF NUL, then what `reply` returns for the line
// (which ends with the prompt "\r> " when the server finished with it). Bytes go out from the
// event loop, `piece` of them a read, so a reply reaches the channel in as many reads as a
// test wants.
class FakeCommandLink : public CommandLink {
    Q_OBJECT

public:
    explicit FakeCommandLink(QObject *parent = nullptr);

    // A reply in the server's words: its lines, each with CR LF, then the prompt.
    static QByteArray answered(const QByteArray &lines);

    std::function<QByteArray(const QByteArray &line)> reply;
    int piece = 0;           // bytes a read; 0: all that waits
    bool refuse = false;     // opening fails
    QList<QByteArray> lines; // the command lines the server got, without line ends

    void open() override;
    void write(const QByteArray &bytes) override;
    void abort() override;

    bool is_open() const { return state == State::Open; }
    // Nothing waits to go out.
    bool is_drained() const { return pending.isEmpty(); }
    // The server closes the stream once what waits has gone out.
    void hang_up();

private:
    enum class State { Closed, Opening, Open, HangingUp };

    void send(const QByteArray &bytes);
    void pass();

    State state = State::Closed;
    QTimer drip;
    QByteArray pending;
    QByteArray input;
};
