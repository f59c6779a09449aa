#pragma once

#include <QByteArray>
#include <QString>

// Reading an image for File > Open: only a regular file of at most 256 MiB is read, whole.
// Anything else is refused before a byte is read, and nothing here waits on a FIFO or a
// device.
namespace image_file {

constexpr qint64 max_image_size = qint64(256) * 1024 * 1024;

struct Reading {
    enum class Outcome { Read, NotRegularFile, TooLarge, Unreadable };
    Outcome outcome = Outcome::Unreadable;
    QByteArray bytes; // Read: the whole file
    qint64 size = 0;  // Read and TooLarge: the file's size
    QString reason;   // Unreadable: why, in the system's words
};

Reading read_image(const QString &path);

// Why the file was not read, in plain words for the user; empty for one that was.
QString refusal_text(const QString &path, const Reading &reading);

} // namespace image_file
