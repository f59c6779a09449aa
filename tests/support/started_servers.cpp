#include "started_servers.h"

#include "platform/process_kill.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <unistd.h>

namespace started_servers {

namespace {

// This process's mark: its id and start time, so that a later process with the same id never
// shares it.
QByteArray own_mark()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QByteArray line;
    if (stat.open(QIODevice::ReadOnly))
        line = stat.readAll();
    unsigned long long ticks = 0;
    platform::process_table::start_time_of(line.toStdString(), ticks);
    return QByteArray::number(qint64(::getpid())) + ':' + QByteArray::number(ticks);
}

// Set before main, so that every child the test starts inherits it.
const QByteArray mark = [] {
    const QByteArray value = own_mark();
    qputenv(mark_variable, value);
    return value;
}();

bool carries_mark(int pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QByteArray(mark_variable) + '=' + mark;
    const QList<QByteArray> entries = environ.readAll().split('\0');
    return entries.contains(wanted);
}

} // namespace

std::vector<int> live(const char *name)
{
    std::vector<int> ours;
    for (const int pid :
         platform::process_table::named_processes("/proc", name, ::getuid(), int(::getpid())))
        if (carries_mark(pid))
            ours.push_back(pid);
    return ours;
}

} // namespace started_servers
