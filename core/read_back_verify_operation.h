#pragma once

#include "core/memory_operations.h"
#include "memory/flash_image.h"

// Verify by reading back: every byte of the image's ranges is read from the chip and compared
// with the image, where Verify compares checksums the chip computes (which bytes made to keep
// a CRC-32 pass). It fails at the first differing byte, named as Verify names it; a read the
// target refuses (read protection) fails as a read does. Its progress is the read's.
class ReadBackVerifyOperation : public ReadRangesOperation {
    Q_OBJECT

public:
    explicit ReadBackVerifyOperation(const FlashImage &image);

    QString name() const override { return QStringLiteral("verify"); }
    OperationResult conclude() override;

private:
    FlashImage image;
};
