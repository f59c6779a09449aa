/*
 * Turns console text into session actions by plain substring tests. A chunk is cut into lines,
 * each line runs through the same tests, and the actions come back in the order found, with
 * nothing kept between calls. The probe's serial number is read separately, one line at a time.
 */
#include "server/console_monitor.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString without_info_prefix(QString line)
{
    return line.remove(QStringLiteral("Info : "));
}

// The tests are independent, so one line may append several actions, and a line matching none
// appends nothing. "Info : clock speed 1000 kHz" is logged as "[INFO]clock speed 1000 kHz".
void recognise_line(const QString &line, QVector<ConsoleAction> &actions)
{
    auto log = [&actions](LogEntry::Severity severity, const QString &text) {
        actions.append(ConsoleAction{ConsoleAction::Log, LogEntry{severity, log_text(text)}});
    };
    if (line.contains(QLatin1String("unable to find a matching CMSIS-DAP device")))
        log(LogEntry::Error, QStringLiteral("[ERROR]CMSIS-DAP device not found"));
    if (line.contains(QLatin1String("Error connecting DP")))
        log(LogEntry::Error, QStringLiteral("[ERROR]error connecting DP"));
    if (line.contains(QLatin1String("CMSIS-DAP: Interface ready")))
        log(LogEntry::Success, QStringLiteral("[INFO]CMSIS-DAP Found"));
    if (line.contains(QLatin1String("clock speed")))
        log(LogEntry::Success, QStringLiteral("[INFO]") + without_info_prefix(line));
    if (line.contains(QLatin1String("SWD DPIDR"))) {
        log(LogEntry::Success, QStringLiteral("[INFO]") + without_info_prefix(line));
        actions.append(ConsoleAction{ConsoleAction::OpenChannel, LogEntry{}});
    }
}

} // namespace

QVector<ConsoleAction> recognise_console_chunk(const QString &text)
{
    QVector<ConsoleAction> actions;
    QString joined = text;
    // Without this, CR LF output would leave a CR at the end of logged text.
    joined.remove(QLatin1Char('\r'));
    const QStringList lines = joined.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        recognise_line(line, actions);
    return actions;
}

QString probe_serial_in_console_line(const QString &line)
{
    // A line that does not match yields an empty capture; whitespace after the serial is tolerated
    // but not captured.
    static const QRegularExpression using_probe(QStringLiteral(
        "Using CMSIS-DAPv[12] interface with VID:PID=0x[0-9a-fA-F]{4}:0x[0-9a-fA-F]{4}, "
        "serial=(\\S+)\\s*$"));
    return using_probe.match(line).captured(1);
}
