#include "core/transfer_rate.h"

#include <cmath>

QString transfer_rate_text(qint64 bytes, qint64 elapsed_ms)
{
    if (elapsed_ms <= 0 || bytes < 0)
        return QString();
    const double per_second = double(bytes) * 1000.0 / double(elapsed_ms);
    // Chosen on the rounded figure, so that a rate just under a unit never reads "1024 B/s".
    if (std::llround(per_second) < 1024)
        return QStringLiteral("%1 B/s").arg(std::llround(per_second));
    const double kib = per_second / 1024.0;
    if (std::round(kib * 10.0) < 1024.0 * 10.0)
        return QStringLiteral("%1 KiB/s").arg(kib, 0, 'f', 1);
    return QStringLiteral("%1 MiB/s").arg(kib / 1024.0, 0, 'f', 1);
}
