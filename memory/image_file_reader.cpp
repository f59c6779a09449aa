/*
 * Opens a path through the platform layer, reads the descriptor in chunks until it ends, and
 * returns a Reading whose outcome tells which other fields count. The size limit is applied twice:
 * to the size known at the open, and to the bytes as they arrive. Each refusal is a fresh Reading
 * without bytes, which refusal_text() can put into words.
 */
#include "memory/image_file_reader.h"

#include "platform/regular_file.h"

#include <QFile>

#include <cstring>

namespace image_file {
namespace {

Reading refused(Reading::Outcome outcome, qint64 size = 0, const QString &reason = QString())
{
    Reading reading;
    reading.outcome = outcome;
    reading.size = size;
    reading.reason = reason;
    return reading;
}

} // namespace

Reading read_image(const QString &path)
{
    const platform::OpenedFile opened =
        platform::open_regular_file(QFile::encodeName(path).toStdString());
    // Both failure states are handled before the descriptor is touched.
    if (opened.status == platform::OpenedFile::Status::NotRegular)
        return refused(Reading::Outcome::NotRegularFile);
    if (opened.status == platform::OpenedFile::Status::Failed)
        return refused(Reading::Outcome::Unreadable, 0,
                       QString::fromLocal8Bit(std::strerror(opened.error)));
    // The descriptor is the file object's from here on, and closed with it.
    QFile file;
    if (!file.open(opened.descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle))
        return refused(Reading::Outcome::Unreadable, 0, file.errorString());
    // Checked once `file` owns the descriptor, so this return closes it too. It also keeps the
    // size within int for the reserve below.
    if (opened.size > quint64(max_image_size))
        return refused(Reading::Outcome::TooLarge, qint64(opened.size));

    Reading reading;
    reading.bytes.reserve(int(opened.size));
    // Read to the end rather than to the size seen at the open: files such as those under
    // /proc tell a size of 0 and have content, and a file may grow meanwhile.
    char chunk[64 * 1024];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        // An error midway drops the chunks already read, so a partial file is not passed off as an
        // image.
        if (count < 0)
            return refused(Reading::Outcome::Unreadable, 0, file.errorString());
        if (count == 0)
            break;
        // Tested before the append, so the array never grows past the limit. The size reported is
        // the count reached so far, this chunk included.
        if (reading.bytes.size() + count > max_image_size)
            return refused(Reading::Outcome::TooLarge, reading.bytes.size() + count);
        reading.bytes.append(chunk, int(count));
    }
    reading.outcome = Reading::Outcome::Read;
    // The size comes from what was read, which can differ from the size at the open.
    reading.size = reading.bytes.size();
    return reading;
}

QString refusal_text(const QString &path, const Reading &reading)
{
    switch (reading.outcome) {
    case Reading::Outcome::Read:
        return QString();
    case Reading::Outcome::NotRegularFile:
        return QStringLiteral("Not a regular file: ") + path;
    case Reading::Outcome::TooLarge:
        return QStringLiteral("File too large: %1 bytes (at most %2 bytes can be opened)")
            .arg(reading.size)
            .arg(max_image_size);
    case Reading::Outcome::Unreadable:
        return QStringLiteral("Can not read file ") + path + QStringLiteral(": ") + reading.reason;
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return QString();
}

} // namespace image_file
