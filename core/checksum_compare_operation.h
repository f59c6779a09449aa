#pragma once

#include "core/operation.h"
#include "memory/flash_image.h"

#include <QTemporaryDir>
#include <QVector>

#include <memory>

// Compare with Device by checksum: the chip computes the checksum (CRC-32) of each of the
// image's ranges and the server compares it with the range's own, so no range is read back.
// Each range goes to the server as a raw binary file of its own in a temporary folder, checked
// with `verify_image_checksum FILE ADDRESS bin`. The core is halted first, as Verify does: the
// chip runs its checksum loop only then.
//
// It succeeds when every range got an answer; all_match() then says whether every checksum
// was equal. It fails when a range could not be checked (read protection, a lost probe, a
// temporary file that could not be written): the caller then reads the ranges instead.
class ChecksumCompareOperation : public Operation {
    Q_OBJECT
public:
    explicit ChecksumCompareOperation(const FlashImage &image);
    ~ChecksumCompareOperation() override;
    QString name() const override { return QStringLiteral("checksum compare"); }
    QString next_command() override;
    void command_done() override;
    OperationResult conclude() override;

    // Once succeeded: every range's checksum equals the image's.
    bool all_match() const { return mismatched.isEmpty() && answered == ranges.size(); }
    // Indexes into the image's ranges whose checksum differed, in order.
    const QVector<int> &differing_ranges() const { return mismatched; }

private:
    struct Range {
        quint32 address;
        QByteArray bytes;
    };
    bool write_range_files();

    QVector<Range> ranges;
    std::unique_ptr<QTemporaryDir> folder;
    QString setup_error;
    int sent = 0; // commands sent: the halt, then one a range
    int answered = 0;
    int first_line_of_command = 0;
    qint64 total = 0;
    qint64 checked = 0;
    QVector<int> mismatched;
    QString failure;
};
