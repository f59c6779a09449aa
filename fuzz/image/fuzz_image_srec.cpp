// The Motorola S-record reader against arbitrary bytes.
#include "image_invariants.h"

// Traps when the reader's result breaks the shared invariants, or when writing and rereading its
// segments changes the memory layout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qzimage::ReadResult result = qzimage::read_srecord(data, size);
    check_read_result(result, size);
    check_round_trip(
        result, [](const auto &segments) { return qzimage::write_srecord(segments); },
        qzimage::read_srecord);
    return 0;
}
