#pragma once

#include <QtGlobal>

// One byte edited by the user: where it lies in the document's array and on the target, the
// value typed, and whether a write has since put that value on the target.
struct PendingEdit {
    qint64 offset = 0;
    quint32 address = 0;
    quint8 value = 0;
    bool written = false;
};
