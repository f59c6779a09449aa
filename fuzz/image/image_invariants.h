// What every reader result must satisfy, whatever the input.
#pragma once

#include "image/image.h"

#include <cstddef>

inline void check_read_result(const qzimage::ReadResult &result, std::size_t input_size)
{
    // A failure leaves nothing behind; a success holds only bytes taken from the input.
    if (!result.ok() && !result.segments.empty())
        __builtin_trap();
    for (const auto &s : result.segments)
        if (s.bytes.empty() || s.bytes.size() > input_size)
            __builtin_trap();

    // The memory layout: sorted, apart, and each byte the last one written there.
    const auto memory = qzimage::memory_layout(result.segments);
    for (std::size_t i = 1; i < memory.size(); ++i)
        if (uint64_t(memory[i - 1].address) + memory[i - 1].bytes.size() >= memory[i].address)
            __builtin_trap();
    if (qzimage::byte_count(memory) > qzimage::byte_count(result.segments))
        __builtin_trap();
    for (const auto &range : memory)
        for (std::size_t i = 0; i < range.bytes.size(); ++i) {
            const uint64_t address = uint64_t(range.address) + i;
            int last = -1;
            for (const auto &s : result.segments)
                if (address >= s.address && address < uint64_t(s.address) + s.bytes.size())
                    last = s.bytes[address - s.address];
            if (last != range.bytes[i])
                __builtin_trap();
        }
}

// What a writer makes of a read image, its reader reads back: the same memory layout.
template <typename Write, typename Read>
inline void check_round_trip(const qzimage::ReadResult &result, Write write, Read read)
{
    if (!result.ok() || result.segments.empty())
        return;
    for (const auto &s : result.segments)
        if (uint64_t(s.address) + s.bytes.size() > 0x100000000ULL)
            return; // no file format holds bytes past the 32-bit address space
    const std::string text = write(result.segments);
    const qzimage::ReadResult again =
        read(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    if (!again.ok() || !again.warnings.empty())
        __builtin_trap();
    const auto before = qzimage::memory_layout(result.segments);
    const auto after = qzimage::memory_layout(again.segments);
    if (before.size() != after.size())
        __builtin_trap();
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].address != after[i].address || before[i].bytes != after[i].bytes)
            __builtin_trap();
}
