#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The byte stream under the command channel: the server's telnet port in the tool, an
// in-process stand-in in tests. Its signals come from the event loop of its thread.
class CommandLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // What made the stream fail, once failed has been emitted.
    enum class Failure { None, Refused, HostNotFound, ClosedByPeer, Other };

    // Starts opening the stream; opened or failed follows.
    virtual void open() = 0;
    // Writes bytes once the stream is open; before that, and after it closed, they are lost.
    virtual void write(const QByteArray &bytes) = 0;
    // Cuts the stream off at once; no signal follows.
    virtual void abort() = 0;
    // Why it failed last, and the system's words for it ("Network unreachable").
    virtual Failure failure() const { return Failure::None; }
    virtual QString failure_text() const { return QString(); }

signals:
    void opened();
    void received(const QByteArray &bytes);
    // The stream could not be opened, or broke (a close by the other side included).
    void failed();
    // The stream, once open, is closed (closed follows failed when the other side closed it).
    void closed();
};
