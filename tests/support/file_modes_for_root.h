#pragma once

#include <QString>

// Root opens any file whatever its mode. A test of a file the user may not open gives that
// power up (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) for this thread and the programs it
// starts from now on, so that a file of mode 000 keeps the test out as it keeps out a normal
// user. A user without that power has nothing to give up. True once a file of mode 000 indeed
// refuses to open; else false, with the reason in `why_not`, for QSKIP.
bool let_file_modes_bind_root(QString *why_not);
