/*
 * Reads the whole file into memory and decides from its content, not its extension, whether a
 * completed copy is needed. The copy lives in a QTemporaryDir, which deletes its folder when
 * destroyed, so the caller must keep that object for as long as the returned path is in use.
 */
#include "memory/server_image.h"

#include "image/image.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace server_image {

QString path_for_server(const QString &path, std::unique_ptr<QTemporaryDir> &folder, QString *error)
{
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return path; // the server says why it cannot open it
    QByteArray bytes = original.readAll();
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    if (qzimage::detect_format(data, size) != qzimage::Format::SRecord ||
        !qzimage::lacks_end_record(qzimage::read_srecord(data, size)))
        return path;
    if (!folder)
        folder = std::make_unique<QTemporaryDir>();
    const QString copy = folder->filePath(QFileInfo(path).fileName());
    // Without the line break the end record would run on from the last record's line.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    bytes.append(qzimage::srecord_end_record).append('\n');
    QFile file(copy);
    // Flushing brings out write errors that buffering would otherwise hide until after the path is
    // returned.
    if (!folder->isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("cannot write a copy of %1 with an end record: %2")
                     .arg(path, folder->isValid() ? file.errorString() : folder->errorString());
        return QString();
    }
    return copy;
}

} // namespace server_image
