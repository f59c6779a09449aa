#pragma once

#include <QtGlobal>

// One Device-grid byte edited by the user and not yet written to the target.
struct PendingEdit {
    int row = 0;
    int column = 0;
    quint32 address = 0;
    quint8 value = 0;
};
