#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The server's memory display (mdb) and byte write (mwb): the command texts, and how their
// replies are read.
namespace memory_commands {

// "mdb 0x<addr> 0x<size>\r\n", lower-case hex without leading zeros.
QString read_command(quint32 address, quint32 size);

// "mwb 0x%08x 0x%02x\r\n".
QString write_command(quint32 address, quint8 value);

// What one reply to a read brings.
struct ReadReply {
    QByteArray bytes;     // byte pairs of the memory lines, in order
    QStringList failures; // lines in which the server refuses the read
};

// Takes byte pairs only from memory lines ("0x" + eight hex digits + ": " and then pairs
// each followed by one blank), so that words of an error text are never taken for bytes.
ReadReply parse_read_reply(const QString &text);

// Reply lines as the write handling sees them: split at "\n", trimmed, empty ones dropped.
QStringList reply_lines(const QString &text);

} // namespace memory_commands
