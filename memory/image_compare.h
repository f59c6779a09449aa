#pragma once

#include "memory/flash_image.h"

#include <QString>
#include <QVector>

// How the device's bytes stand against an image: `device` holds what was read over the image's
// ranges, laid out as the image's own bytes are.
struct ImageComparison {
    QVector<quint64> differing_addresses; // in address order

    bool matches() const { return differing_addresses.isEmpty(); }
    // "Device matches the image", "1 byte differs, first at 0x08000010" or
    // "N bytes differ, first at 0x...".
    QString summary() const;
};

// Bytes the device lacks (a read that came back short) count as differing.
ImageComparison compare_image(const FlashImage &image, const QByteArray &device);
