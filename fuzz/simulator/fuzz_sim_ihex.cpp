// Intel HEX loader against arbitrary bytes.
#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qzsim::Image image;
    qzsim::ImageDiagnostics diag;
    const bool ok = qzsim::parse_ihex({data, data + size}, image, diag);
    // A success names no error; a failure leaves no sections behind.
    if (ok != diag.errors.empty() || (!ok && !image.sections.empty()))
        __builtin_trap();
    return 0;
}
