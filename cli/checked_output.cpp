/*
 * An unbuffered, write-only device over a file descriptor that keeps the first error and refuses
 * later writes without trying the descriptor again.
 */
#include "cli/checked_output.h"

#include "platform/standard_output.h"

#include <cerrno>
#include <cstring>

CheckedOutput::CheckedOutput(int descriptor, QObject *parent) : QIODevice(parent), fd(descriptor)
{
    // With a buffer, QIODevice could accept data before the descriptor had been tried.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString CheckedOutput::reason() const
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool CheckedOutput::reserve_standard_descriptors()
{
    return platform::reserve_standard_descriptors();
}

qint64 CheckedOutput::readData(char *, qint64)
{
    return -1;
}

qint64 CheckedOutput::writeData(const char *data, qint64 size)
{
    if (error != 0)
        return -1;
    if (fd < 0) {
        // The error a write to a closed descriptor gives, so reason() has a text here too.
        error = EBADF;
        return -1;
    }
    if (!platform::write_whole(fd, data, std::size_t(size), error))
        return -1;
    return size;
}
