/*
 * Plays the far end of a command link from a zero-interval timer. open(), send() and hang_up()
 * only change state or queue bytes and start the timer; pass() then moves the state on and emits
 * the signals. A caller therefore sees nothing until the event loop runs.
 */
#include "fake_command_link.h"

FakeCommandLink::FakeCommandLink(QObject *parent) : CommandLink(parent)
{
    drip.setInterval(0);
    connect(&drip, &QTimer::timeout, this, &FakeCommandLink::pass);
}

QByteArray FakeCommandLink::answered(const QByteArray &lines)
{
    return lines + "\r\n\r> ";
}

void FakeCommandLink::open()
{
    state = State::Opening;
    drip.start();
}

void FakeCommandLink::write(const QByteArray &bytes)
{
    if (state != State::Open)
        return;
    input += bytes;
    // Input without its newline stays here until a later write completes the line.
    for (int end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
        QByteArray line = input.left(end);
        input.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        // The explicit length keeps the NUL, which a plain literal would lose.
        send(line + QByteArray("\r\n\0", 3) + (reply ? reply(line) : answered(QByteArray())));
    }
}

void FakeCommandLink::abort()
{
    state = State::Closed;
    drip.stop();
    // Also ends the loop in pass() when a slot aborts during a read.
    pending.clear();
}

void FakeCommandLink::hang_up()
{
    if (state != State::Open)
        return;
    state = State::HangingUp;
    drip.start();
}

void FakeCommandLink::send(const QByteArray &bytes)
{
    pending += bytes;
    drip.start();
}

void FakeCommandLink::pass()
{
    switch (state) {
    case State::Closed:
        drip.stop();
        return;
    case State::Opening:
        if (refuse) {
            state = State::Closed;
            emit failed();
            return;
        }
        state = State::Open;
        emit opened();
        send("Open On-Chip Debugger\r\n\r> ");
        return;
    case State::Open:
    case State::HangingUp:
        break;
    }
    // Each piece is a read of its own; the channel may answer inside one, adding to pending.
    while (!pending.isEmpty() && state != State::Closed) {
        const int n = piece > 0 ? piece : int(pending.size());
        const QByteArray chunk = pending.left(n);
        // Removed before the signal, since a slot may call write() and append to pending.
        pending.remove(0, n);
        emit received(chunk);
    }
    if (state == State::HangingUp) {
        state = State::Closed;
        emit failed();
        emit closed();
    }
    if (pending.isEmpty())
        drip.stop(); // until there is more to say
}
