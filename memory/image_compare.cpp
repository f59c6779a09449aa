/*
 * Compares an image with device bytes at equal offsets, collects the addresses that differ, and
 * words the result from that list.
 */
#include "memory/image_compare.h"

QString ImageComparison::summary() const
{
    if (matches())
        return QStringLiteral("Device matches the image");
    // The list has an entry from here on, which first() below requires.
    const int count = differing_addresses.size();
    return QStringLiteral("%1 %2, first at 0x%3")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("byte differs") : QStringLiteral("bytes differ"))
        .arg(differing_addresses.first(), 8, 16, QLatin1Char('0'));
}

ImageComparison compare_image(const FlashImage &image, const QByteArray &device)
{
    ImageComparison comparison;
    for (const ByteRange &range : image.ranges) {
        for (qint64 i = 0; i < range.size; ++i) {
            const qint64 offset = range.offset + i;
            // The length test must come first, as at() needs a valid index. With 8 image bytes and
            // 6 read, offsets 6 and 7 count as differing.
            if (offset >= device.size() || device.at(offset) != image.bytes.at(offset))
                comparison.differing_addresses.append(range.address + quint64(i));
        }
    }
    return comparison;
}
