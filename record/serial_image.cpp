/*
 * Prepares a copy of an image that carries the next serial number of a scheme. The image is read,
 * the scheme looked up and its field checked before take_serial() runs, because a number once
 * taken is not given back. Only the writing of the copy can still fail afterwards. Failures come
 * back as a SerialImage with a refusal and a message, not as exceptions.
 */
#include "record/serial_image.h"

#include "record/serial_patch.h"

#include <QFile>
#include <QSaveFile>

namespace record {

namespace {

// `taken`, `file` and `folder` keep their empty defaults, so a refused image offers nothing to
// program.
SerialImage refused(SerialImage::Refusal why, const QString &message)
{
    SerialImage image;
    image.refusal = why;
    image.message = message;
    return image;
}

} // namespace

SerialImage prepare_serial_image(ProductionRecord &production, const QString &image_path,
                                 quint32 load_offset, const QString &scheme_name)
{
    using R = SerialImage::Refusal;
    QFile file(image_path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(R::File,
                       QStringLiteral("cannot read %1: %2").arg(image_path, file.errorString()));
    const FlashImage image = read_flash_image(file.readAll(), load_offset);
    if (!image.error.isEmpty())
        return refused(R::File, image_path + QStringLiteral(": ") + image.error);

    QString error;
    // The pointer is borrowed: `production` keeps ownership, so it must not be deleted here.
    Database *database = production.primary(&error);
    if (!database)
        return refused(R::Database, QStringLiteral("no serial number: ") + error);
    // A database that stopped answering is no database, not a scheme it lacks.
    const auto failed_with = [database] { return database->given_up() ? R::Database : R::Scheme; };
    const auto scheme = database->scheme(scheme_name, &error);
    if (!scheme)
        return refused(failed_with(), error);
    if (const QString refusal = patch_refusal(image, *scheme); !refusal.isEmpty())
        return refused(R::File, refusal);
    const auto taken = database->take_serial(scheme->name, production.config().station, &error);
    if (!taken)
        return refused(failed_with(), QStringLiteral("no serial number: ") + error);

    SerialImage prepared;
    prepared.taken = *taken;
    // QTemporaryDir deletes its folder when destroyed. Holding it by pointer lets the result be
    // moved to the caller without that happening.
    prepared.folder = std::make_unique<QTemporaryDir>();
    QSaveFile copy(prepared.folder->filePath(QStringLiteral("image-with-serial.hex")));
    const QByteArray text = patched_intel_hex(image, scheme->address, taken->bytes);
    // QSaveFile puts the file under its final name only in commit(), so a short write never leaves
    // a partial image there.
    if (!prepared.folder->isValid() || !copy.open(QIODevice::WriteOnly) ||
        copy.write(text) != text.size() || !copy.commit()) {
        // The number stays taken: it is on record as given to no device.
        SerialImage failed =
            refused(R::File, QStringLiteral("cannot write the image with serial number %1: %2")
                                 .arg(taken->text, copy.errorString()));
        // Unlike the earlier refusals, this one carries the number, so that the caller can tell
        // which one was used up.
        failed.taken = *taken;
        return failed;
    }
    // The path is good only while `folder` exists, so the caller must keep the returned object
    // until programming has ended.
    prepared.file = copy.fileName();
    return prepared;
}

} // namespace record
