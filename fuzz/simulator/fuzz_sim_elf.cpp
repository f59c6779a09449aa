// ELF loader against arbitrary bytes.
#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qzsim::Image image;
    qzsim::ImageDiagnostics diag;
    const bool ok = qzsim::parse_elf({data, data + size}, image, diag);
    if (ok && image.size() > size)
        __builtin_trap(); // only file bytes are loaded
    if (ok != diag.errors.empty())
        __builtin_trap();
    return 0;
}
