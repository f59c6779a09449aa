#pragma once

#include "server/command_link.h"

#include <QTcpSocket>

// The command link to a server's telnet port: on this machine, or at a host elsewhere.
class TcpCommandLink : public CommandLink {
    Q_OBJECT

public:
    // `host` a name or an address.
    TcpCommandLink(const QString &host, quint16 port, QObject *parent = nullptr);

    void open() override;
    void write(const QByteArray &bytes) override;
    void abort() override;
    Failure failure() const override { return last_failure; }
    QString failure_text() const override { return socket.errorString(); }

private:
    QTcpSocket socket;
    QString host;
    quint16 port;
    Failure last_failure = Failure::None;
};
