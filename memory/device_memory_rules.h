#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Commands and reply rules of the Device tab's read (mdb) and write (mwb).
namespace device_memory {

// The Read fields: "0x" followed by hex digits is base 16, anything else base 10; the value
// must fit 32 bits unsigned. The caller trims (and lower-cases the address) first.
bool parse_read_field(const QString &text, quint32 *value);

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

// The address of a "Failed to write memory at <hex>" line; false when the line is no such
// report or its address does not parse.
bool failed_write_address(const QString &line, quint32 *address);

} // namespace device_memory
