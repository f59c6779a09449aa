// The Motorola S-record reader against arbitrary bytes.
#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_read_result(qzimage::read_srecord(data, size), size);
    return 0;
}
