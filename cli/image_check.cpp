/*
 * Judges an image file before it is used, and measures what it would write to flash. Both entry
 * points read the file afresh and split on whether it is a raw binary, which is placed by the
 * given address, or a format that carries its own addresses. The refusal stops at the first
 * problem and returns it as a sentence, while the extent reports no problem and simply leaves out
 * bytes beyond flash. Address sums are done in 64 bits so that they cannot wrap near the top of
 * the 32-bit range.
 */
#include "cli/image_check.h"

#include "chip/memory_map.h"
#include "core/flash_operations.h"
#include "image/image.h"
#include "memory/flash_image.h"
#include "server/flash_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <set>

namespace image_check {
namespace {

QString hex32(quint64 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The upper address is the last byte of flash, hence the minus one; the checks below compare with
// the address after it.
QString flash_range()
{
    return hex32(chip::flash_base) + QLatin1Char('-') +
           hex32(chip::flash_base + chip::flash_size - 1);
}

// A file that cannot be opened comes back as empty bytes, with no separate sign of the failure.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The format is taken from the bytes and not from the suffix.
qzimage::ReadResult read_as_content_says(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    return qzimage::read_image(data, size, qzimage::detect_format(data, size), 0);
}

} // namespace

const QStringList &known_suffixes()
{
    static const QStringList suffixes{
        QStringLiteral("bin"), QStringLiteral("hex"), QStringLiteral("s19"), QStringLiteral("srec"),
        QStringLiteral("mot"), QStringLiteral("elf"), QStringLiteral("axf")};
    return suffixes;
}

QString refusal(const QString &path, std::optional<quint32> address)
{
    // Lower case lets "APP.HEX" pass, and an unknown suffix is refused before the file is read.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!known_suffixes().contains(suffix))
        return QStringLiteral("%1 is no image type qzvade knows: it takes .%2 files")
            .arg(path, known_suffixes().join(QStringLiteral(", .")));
    const QByteArray bytes = file_bytes(path);
    if (flash_commands::is_raw_binary_image(path)) {
        const quint64 start = address.value_or(flash_commands::raw_image_address);
        if (!chip::in_flash(quint32(start)))
            return QStringLiteral("--address %1 lies outside flash (%2)")
                .arg(hex32(start), flash_range());
        // The sum is the address after the last byte, so a file that ends exactly with flash is
        // accepted.
        if (start + quint64(bytes.size()) > quint64(chip::flash_base) + chip::flash_size)
            return QStringLiteral("%1 (%2 bytes from %3) runs past the end of flash (%4)")
                .arg(path)
                .arg(bytes.size())
                .arg(hex32(start), flash_range());
        return QString();
    }
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const auto format = qzimage::detect_format(data, std::size_t(bytes.size()));
    // Content recognised as nothing, or only as raw binary, has no addresses to place it by.
    if (!format || *format == qzimage::Format::Binary)
        return QStringLiteral("%1 holds no Intel HEX, S-record or ELF image").arg(path);
    const qzimage::ReadResult result = read_as_content_says(bytes);
    if (result.error)
        return path + QStringLiteral(": ") + QString::fromStdString(result.error->message);
    // The server passes over such bytes when it programs and fails on them when it verifies:
    // neither command is given an image it would treat so.
    const quint64 flash_end = quint64(chip::flash_base) + chip::flash_size;
    for (const ByteRange &range : read_flash_image(bytes, 0).ranges) {
        const quint64 end = range.address + quint64(range.size);
        // The message names the first byte outside: the range's start if that lies below flash or
        // past its end, or the end of flash if the range starts inside and runs over.
        if (range.address < chip::flash_base || end > flash_end)
            return QStringLiteral("%1 has bytes outside flash (%2), at %3: check its addresses")
                .arg(path, flash_range(),
                     hex32(range.address < chip::flash_base ? range.address
                                                            : qMax(range.address, flash_end)));
    }
    return QString();
}

FlashExtent flash_extent(const QString &path, std::optional<quint32> address)
{
    const FlashImage image =
        read_flash_image(file_bytes(path), flash_commands::is_raw_binary_image(path)
                                               ? address.value_or(flash_commands::raw_image_address)
                                               : 0);
    FlashExtent extent;
    // A set, because two ranges can share a sector and it must count once.
    std::set<quint64> sectors;
    const quint64 flash_end = quint64(chip::flash_base) + chip::flash_size;
    for (const ByteRange &range : image.ranges) {
        // Bytes outside flash are passed over by the server, with a warning.
        const quint64 begin = qMax<quint64>(range.address, chip::flash_base);
        const quint64 end = qMin<quint64>(range.address + quint64(range.size), flash_end);
        // Skips empty ranges and those wholly outside; going on would wrap the unsigned difference
        // below.
        if (begin >= end)
            continue;
        extent.bytes += qint64(end - begin);
        // end - 1 is the last byte written, so a range ending on a sector border does not count
        // the next sector. Ten bytes across a border give 10 bytes and two sectors.
        for (quint64 sector = (begin - chip::flash_base) / chip::flash_sector_size;
             sector <= (end - 1 - chip::flash_base) / chip::flash_sector_size; ++sector)
            sectors.insert(sector);
    }
    extent.sector_bytes = qint64(sectors.size()) * chip::flash_sector_size;
    return extent;
}

} // namespace image_check
