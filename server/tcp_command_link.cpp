/*
 * Wraps one QTcpSocket as a command link. The constructor ties the socket's signals to the link's
 * own, so that after open() the outcome arrives as opened, received, failed or closed. An error is
 * first reduced to one of the link's failure kinds and kept for failure(), while abort() cuts
 * those ties.
 */
#include "server/tcp_command_link.h"

namespace {

// A memory display of the whole flash in one reply fits with room to spare.
constexpr qint64 read_buffer_size = 10485760;

CommandLink::Failure failure_of(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return CommandLink::Failure::Refused;
    case QAbstractSocket::HostNotFoundError:
        return CommandLink::Failure::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return CommandLink::Failure::ClosedByPeer;
    default:
        return CommandLink::Failure::Other;
    }
}

} // namespace

TcpCommandLink::TcpCommandLink(const QString &server_host, quint16 telnet_port, QObject *parent)
    : CommandLink(parent), host(server_host), port(telnet_port)
{
    socket.setReadBufferSize(read_buffer_size);
    connect(&socket, &QAbstractSocket::connected, this, &CommandLink::opened);
    connect(&socket, &QIODevice::readyRead, this, [this] { emit received(socket.readAll()); });
    connect(&socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // Stored before the signal goes out, so that a slot calling failure() sees this
                // error. When the peer closes the connection, closed() follows failed().
                last_failure = failure_of(error);
                emit failed();
            });
    connect(&socket, &QAbstractSocket::disconnected, this, &CommandLink::closed);
}

void TcpCommandLink::open()
{
    socket.connectToHost(host, port, QIODevice::ReadWrite);
}

void TcpCommandLink::write(const QByteArray &bytes)
{
    // A socket that is not connected writes nothing (and would only warn about it).
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.write(bytes);
}

void TcpCommandLink::abort()
{
    // The ties go first, because aborting a connected socket would otherwise still emit closed().
    socket.disconnect(this);
    socket.abort();
}
