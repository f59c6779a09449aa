/*
 * Picks out the few console lines of the debug server that matter to the user and turns them into
 * actions for the caller to carry out in order. A chunk is split into lines, and each line is
 * tested for known phrases. Nothing is kept between calls.
 */
#include "session/console_monitor.h"

#include <QStringList>

namespace {

QString red(const QString &text)
{
    return QStringLiteral("<font color='red'>") + text + QStringLiteral("</font>");
}

QString green(const QString &text)
{
    return QStringLiteral("<font color='green'>") + text + QStringLiteral("</font>");
}

QString without_info_prefix(QString line)
{
    return line.remove(QStringLiteral("Info : "));
}

// The tests are independent, so one line can add several actions. "Info : clock speed 1000 kHz" is
// logged in green as "[INFO]clock speed 1000 kHz".
void recognise_line(const QString &line, QVector<ConsoleAction> &actions)
{
    auto log = [&actions](const QString &entry) { actions.append({ConsoleAction::Log, entry}); };
    if (line.contains(QLatin1String("unable to find a matching CMSIS-DAP device")))
        log(red(QStringLiteral("[ERROR]CMSIS-DAP device not found")));
    if (line.contains(QLatin1String("Error connecting DP")))
        log(red(QStringLiteral("[ERROR]error connecting DP")));
    if (line.contains(QLatin1String("CMSIS-DAP: Interface ready")))
        log(green(QStringLiteral("[INFO]CMSIS-DAP Found")));
    if (line.contains(QLatin1String("clock speed")))
        log(green(QStringLiteral("[INFO]") + without_info_prefix(line)));
    if (line.contains(QLatin1String("SWD DPIDR"))) {
        log(green(QStringLiteral("[INFO]") + without_info_prefix(line)));
        // Added after the log entry, so the user is told of the connection before the channel is
        // opened.
        actions.append({ConsoleAction::OpenChannel, QString()});
    }
}

} // namespace

QVector<ConsoleAction> recognise_console_chunk(const QString &text)
{
    QVector<ConsoleAction> actions;
    QString joined = text;
    // Keeps carriage returns out of the logged text.
    joined.remove(QLatin1Char('\r'));
    const QStringList lines = joined.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        recognise_line(line, actions);
    return actions;
}
