#pragma once

#include <QDateTime>
#include <QString>

// One log pane entry: "<div>" + local time "MM-dd hh:mm:ss.zzz" + " " + message + "</div>".
QString format_log_entry(const QDateTime &when, const QString &message);
