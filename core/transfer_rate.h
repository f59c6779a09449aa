#pragma once

#include <QString>

// How fast a phase moves its bytes, for a progress window: "512 B/s", "12.3 KiB/s",
// "1.5 MiB/s". Empty while no time has passed, since no rate can be told yet.
QString transfer_rate_text(qint64 bytes, qint64 elapsed_ms);
