/*
 * Derives the 8.3-style name under which an image file is stored on the device.
 */
#include "downloader/image_name.h"

#include <QFileInfo>

namespace {
constexpr int short_base_length = 8;
constexpr int shortened_prefix_length = 6;
const QString short_name_punctuation = QStringLiteral("$#&()[]^%~_+.,'-@");
} // namespace

bool is_short_name_safe(const QString &text)
{
    for (const QChar c : text) {
        // Explicit ASCII ranges, since Unicode letter tests would also pass characters such as
        // "é".
        const ushort code = c.unicode();
        const bool letter_or_digit = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
                                     (code >= '0' && code <= '9');
        if (!letter_or_digit && !short_name_punctuation.contains(c))
            return false;
    }
    return true;
}

QString device_image_name(const QString &path, const QDate &today)
{
    const QString file_name = QFileInfo(path).fileName();
    // Without a dot, indexOf gives -1 and left(-1) keeps the whole name; "app.v2.hex" gives "app".
    const QString base = file_name.left(file_name.indexOf(QLatin1Char('.')));
    if (!is_short_name_safe(base))
        return today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".bin");
    if (base.size() <= short_base_length)
        return base + QStringLiteral(".bin");
    // "firmware_v2.hex" has an 11-character base and becomes "firmwa~1.bin".
    return base.left(shortened_prefix_length) + QStringLiteral("~1.bin");
}
