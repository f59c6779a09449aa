#pragma once

#include <QString>
#include <QtGlobal>

// The Device tab's Read fields, as the window and qzvade read them.
namespace device_memory {

// "0x" followed by hex digits is base 16, anything else base 10; the value must fit 32 bits
// unsigned. The caller trims (and lower-cases the address) first.
bool parse_read_field(const QString &text, quint32 *value);

} // namespace device_memory
