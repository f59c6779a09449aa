/*
 * Picks the image file out of a drag by trying the URLs in order and taking the first local one
 * with a known suffix.
 */
#include "app/image_drop.h"

#include <QFileInfo>

QString dropped_image_path(const QList<QUrl> &urls)
{
    static const QStringList image_suffixes{
        QStringLiteral("bin"), QStringLiteral("hex"),  QStringLiteral("elf"), QStringLiteral("axf"),
        QStringLiteral("s19"), QStringLiteral("srec"), QStringLiteral("mot")};
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only the last suffix counts, so "app.v2.HEX" is taken as "hex".
        if (image_suffixes.contains(QFileInfo(path).suffix().toLower()))
            return path;
    }
    return QString();
}
