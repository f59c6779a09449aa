#pragma once

#include "server/log_entry.h"

#include <QDateTime>
#include <QString>

// One log pane entry: "<div>" + local time "MM-dd hh:mm:ss.zzz" + " " + message + "</div>".
QString format_log_entry(const QDateTime &when, const QString &message);

// How the log pane shows an entry's severity: red for errors, green for success.
QString format_log_message(const LogEntry &entry);
