#include "app/log_format.h"

QString format_log_entry(const QDateTime &when, const QString &message)
{
    return QStringLiteral("<div>") + when.toString(QStringLiteral("MM-dd hh:mm:ss.zzz"))
           + QLatin1Char(' ') + message + QStringLiteral("</div>");
}
