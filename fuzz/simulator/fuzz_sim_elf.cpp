// ELF loader against arbitrary bytes.
#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qzsim::Image image;
    qzsim::ImageDiagnostics diag;
    const bool ok = qzsim::parse_elf({data, data + size}, image, diag);
    for (const auto &section : image.sections)
        if (section.data.empty() || section.data.size() > size)
            __builtin_trap(); // only file bytes are loaded, and never nothing
    if (ok != diag.errors.empty())
        __builtin_trap();
    return 0;
}
