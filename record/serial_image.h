#pragma once

#include "record/production_record.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// An image to program with the next serial number of a scheme: the user's file read, the
// field checked against it, the number taken, and the image with the number written to a
// private temporary folder that lives as long as this object. The user's file never changes.
namespace record {

struct SerialImage {
    enum class Refusal {
        None,
        File,     // the image cannot be read, or the field would go over its data
        Scheme,   // no such scheme, or it has no number left
        Database, // the record's database cannot be reached: no number can be taken
    };
    Refusal refusal = Refusal::None;
    QString message; // why, when refused
    TakenSerial taken;
    QString file; // the image with the number, to program instead of the user's file
    std::unique_ptr<QTemporaryDir> folder;

    bool ok() const { return refusal == Refusal::None; }
};

// `load_offset`: where a raw binary goes (image_load_offset() or the user's address).
// Nothing is taken when the field does not fit the image.
SerialImage prepare_serial_image(ProductionRecord &production, const QString &image_path,
                                 quint32 load_offset, const QString &scheme_name);

} // namespace record
