#pragma once

#include "session/telnet_reply_parser.h"

#include <QString>
#include <QTcpSocket>

// The text channel to the debug server's telnet command port. It remembers the last command
// line it wrote, and turns the server's replies into the signals below; the rules live in
// TelnetReplyParser.
class CTelnet : public QTcpSocket {
    Q_OBJECT

public:
    explicit CTelnet(QObject *parent = nullptr);

    // Writes complete command lines ("halt\r\ntargets\r\n"); the whole text becomes the
    // command in flight, by which the replies are read.
    void send_command(const QString &command);
    QString current_command() const;

signals:
    void connectedok();
    void receive(QString text);
    void erase_start(int max_sector_index);
    void erase_sector(int sector_index);
    void erase_end();
    void write_start(int max_page_index);
    void write_page(int page_index);
    void write_end();
    void options_read(QString option_bytes);
    void options_write(QString write_message);

private slots:
    void on_readyRead();

private:
    void deliver(const ChannelEvent &event);

    QString command;
    TelnetReplyParser parser;
};
