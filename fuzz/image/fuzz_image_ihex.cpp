// The Intel HEX reader against arbitrary bytes.
#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qzimage::ReadResult result = qzimage::read_intel_hex(data, size);
    check_read_result(result, size);
    check_round_trip(result, qzimage::write_intel_hex, qzimage::read_intel_hex);
    return 0;
}
