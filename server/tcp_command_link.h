#pragma once

#include "server/command_link.h"

#include <QTcpSocket>

// The command link to a server's telnet port on this machine.
class TcpCommandLink : public CommandLink {
    Q_OBJECT

public:
    explicit TcpCommandLink(quint16 port, QObject *parent = nullptr);

    void open() override;
    void write(const QByteArray &bytes) override;
    void abort() override;

private:
    QTcpSocket socket;
    quint16 port;
};
