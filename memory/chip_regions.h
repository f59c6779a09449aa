#pragma once

#include <QString>
#include <QtGlobal>

// Where the qz32f030's memories lie, so that a write can be measured against the memory it
// goes to before a byte of it is read or sent.
namespace chip_regions {

struct Region {
    QString name;
    quint32 base = 0;
    quint32 size = 0;
};

// The memory that holds `address`: the flash (also seen at 0x00000000), the SRAM, or else a
// block of peripheral registers, taken as 1 KiB from `address` on (a register block of this
// chip is no larger).
Region region_at(quint32 address);

// Bytes from `address` to the end of its region.
quint32 room_at(quint32 address);

} // namespace chip_regions
