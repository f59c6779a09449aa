/*
 * Asks the base class to read the image's ranges, then compares the bytes that came back with the
 * copy of the image kept here. A read that did not succeed is returned as it is, so the comparison
 * only sees the bytes of a successful read.
 */
#include "core/read_back_verify_operation.h"

#include "core/failure_text.h"
#include "memory/image_compare.h"

namespace {

QVector<ReadRangesOperation::Range> ranges_of(const FlashImage &image)
{
    QVector<ReadRangesOperation::Range> ranges;
    for (const ByteRange &range : image.ranges)
        ranges.append({quint32(range.address), quint32(range.size)});
    return ranges;
}

} // namespace

ReadBackVerifyOperation::ReadBackVerifyOperation(const FlashImage &flash_image)
    : ReadRangesOperation(ranges_of(flash_image)), image(flash_image)
{
}

OperationResult ReadBackVerifyOperation::conclude()
{
    const OperationResult read = ReadRangesOperation::conclude();
    if (read.outcome != OperationResult::Outcome::Succeeded)
        return read;
    const ImageComparison comparison = compare_image(image, bytes());
    if (comparison.matches())
        return read;
    // The first differing byte, at its offset in what was read (laid out as the image's).
    const quint64 address = comparison.differing_addresses.first();
    for (const ByteRange &range : image.ranges) {
        // The end is exclusive and summed in 64 bits, so a range reaching the top of a 32-bit
        // address space does not wrap.
        if (address < range.address || address >= range.address + quint64(range.size))
            continue;
        // For a range at address 0x08000100 with offset 16, a difference at 0x08000104 gives 16 +
        // 4 = 20, the index into both byte arrays.
        const qint64 offset = range.offset + qint64(address - range.address);
        return OperationResult::failed(failure_text::difference(address, quint8(bytes().at(offset)),
                                                                quint8(image.bytes.at(offset))));
    }
    return OperationResult::failed(comparison.summary());
}
