/*
 * Turns file bytes into addressed ranges over one packed byte array, and such an image back into
 * text records, a flat block or a log summary. Each range links the two views: its offset finds
 * the bytes, its address places them. The ranges must stay in address order, because the first and
 * end addresses are taken from the outer entries without a search. Gaps take no room in the packed
 * array; only flat_image() fills them in.
 */
#include "memory/flash_image.h"

#include "image/image.h"
#include "memory/file_checksum.h"
#include "server/flash_commands.h"

#include <cstring>

quint64 FlashImage::first_address() const
{
    return ranges.isEmpty() ? 0 : ranges.first().address;
}

quint64 FlashImage::end_address() const
{
    // The sum is 64-bit, so an image reaching the top of the 32-bit space ends at 0x100000000
    // rather than 0.
    return ranges.isEmpty() ? 0 : ranges.last().address + quint64(ranges.last().size);
}

quint32 image_load_offset(const QString &path)
{
    return flash_commands::is_raw_binary_image(path) ? flash_commands::raw_image_address : 0;
}

FlashImage read_flash_image(const QByteArray &file_bytes, quint32 load_offset)
{
    FlashImage image;
    const auto *data = reinterpret_cast<const uint8_t *>(file_bytes.constData());
    const auto size = static_cast<std::size_t>(file_bytes.size());
    // The content decides the format here, while image_load_offset() goes by the file name; the
    // offset applies to whatever format is found.
    const auto format = qzimage::detect_format(data, size);
    // A binary is its own image: the grid shares the file's bytes instead of a copy.
    if (format == qzimage::Format::Binary) {
        image.bytes = file_bytes;
        image.ranges.append(ByteRange{load_offset, 0, file_bytes.size()});
        return image;
    }
    const qzimage::ReadResult result = qzimage::read_image(data, size, format, load_offset);
    // An image with an error has no ranges, so is_empty() holds for it as well.
    if (result.error) {
        image.error = QString::fromStdString(result.error->message);
        return image;
    }
    const std::vector<qzimage::Segment> memory = qzimage::memory_layout(result.segments);
    image.bytes.reserve(int(qzimage::byte_count(memory)));
    for (const qzimage::Segment &segment : memory) {
        // The array's size before the append is where this segment's bytes will start: segments of
        // 16 and 8 bytes get offsets 0 and 16. Appending first would shift each offset.
        image.ranges.append(
            ByteRange{segment.address, image.bytes.size(), qint64(segment.bytes.size())});
        image.bytes.append(reinterpret_cast<const char *>(segment.bytes.data()),
                           int(segment.bytes.size()));
    }
    return image;
}

QString image_summary(const FlashImage &image)
{
    const QString blue = QStringLiteral("<font color='blue'>%1</font>");
    // The range shown is inclusive, hence the - 1: 16 bytes at 0x08000000 end at 0x0800000f. The
    // empty case is split off because 0 - 1 would wrap.
    const QString range = image.is_empty()
                              ? QStringLiteral("none")
                              : QStringLiteral("0x%1-0x%2")
                                    .arg(image.first_address(), 8, 16, QLatin1Char('0'))
                                    .arg(image.end_address() - 1, 8, 16, QLatin1Char('0'));
    // The checksum runs over the packed bytes, so gaps between ranges do not enter it.
    return QStringLiteral("image size:") + blue.arg(image.bytes.size()) +
           QStringLiteral(" bytes, range:") + blue.arg(range) + QStringLiteral(", checksum:") +
           blue.arg(QStringLiteral("0x") +
                    QString::number(crc16_xmodem(image.bytes.constData(), image.bytes.size()), 16));
}

QByteArray image_text_file(const FlashImage &image, ImageTextFormat format)
{
    std::vector<qzimage::Segment> segments;
    for (const ByteRange &range : image.ranges) {
        const auto *first =
            reinterpret_cast<const uint8_t *>(image.bytes.constData() + range.offset);
        segments.push_back(
            {quint32(range.address), std::vector<uint8_t>(first, first + range.size)});
    }
    return QByteArray::fromStdString(format == ImageTextFormat::IntelHex
                                         ? qzimage::write_intel_hex(segments)
                                         : qzimage::write_srecord(segments));
}

QByteArray flat_image(const FlashImage &image)
{
    // The span is tested before allocating, since two tiny ranges far apart can span gigabytes.
    // The limit also keeps the cast to int in range.
    if (image.is_empty() || image.span() > max_flat_image_size)
        return QByteArray();
    // Starting from 0xFF, only the ranges are copied over: 4 bytes at 0x08000000 and 4 at
    // 0x08000010 give 20 bytes, 12 of them filler.
    QByteArray flat(int(image.span()), '\xff');
    for (const ByteRange &range : image.ranges)
        std::memcpy(flat.data() + (range.address - image.first_address()),
                    image.bytes.constData() + range.offset, size_t(range.size));
    return flat;
}
