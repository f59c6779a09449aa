#include "server/tcp_command_link.h"

#include <QHostAddress>

namespace {

// A memory display of the whole flash in one reply fits with room to spare.
constexpr qint64 read_buffer_size = 10485760;

} // namespace

TcpCommandLink::TcpCommandLink(quint16 telnet_port, QObject *parent)
    : CommandLink(parent), port(telnet_port)
{
    socket.setReadBufferSize(read_buffer_size);
    connect(&socket, &QAbstractSocket::connected, this, &CommandLink::opened);
    connect(&socket, &QIODevice::readyRead, this, [this] { emit received(socket.readAll()); });
    connect(&socket, &QAbstractSocket::errorOccurred, this, &CommandLink::failed);
    connect(&socket, &QAbstractSocket::disconnected, this, &CommandLink::closed);
}

void TcpCommandLink::open()
{
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port, QIODevice::ReadWrite);
}

void TcpCommandLink::write(const QByteArray &bytes)
{
    // A socket that is not connected writes nothing (and would only warn about it).
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.write(bytes);
}

void TcpCommandLink::abort()
{
    socket.disconnect(this);
    socket.abort();
}
