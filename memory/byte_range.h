#pragma once

#include <QtGlobal>

// One stretch of bytes at target addresses: `size` bytes from `offset` of a byte array, the
// first of them at `address`.
struct ByteRange {
    quint64 address = 0;
    qint64 offset = 0;
    qint64 size = 0;
};
