#include "core/failure_text.h"

#include "chip/memory_map.h"
#include "core/operation_rules.h"
#include "target/reply_dispatch.h"

#include <QRegularExpression>

#include <algorithm>

#include <optional>

namespace failure_text {
namespace {

const QString probe_lost_text =
    QStringLiteral("the probe stopped answering: check its USB cable, then connect again");
const QString read_protected_text =
    QStringLiteral("read protection is active: level 1 → 0 erases the flash");
const QString silent_target_text =
    QStringLiteral("the target does not answer: check power and wiring, or lower the clock");
const QString no_probe_text =
    QStringLiteral("no probe found: plug it in, or choose the probe that is attached");

QString hex32(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

std::optional<QRegularExpressionMatch> first_match(const QStringList &lines,
                                                   const QRegularExpression &pattern)
{
    for (const QString &line : lines) {
        QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            return match;
    }
    return std::nullopt;
}

bool any_contains(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.contains(text))
            return true;
    return false;
}

// The first address in flash of a "Failed to read/write memory at 0x..." line.
std::optional<quint32> refused_flash_address(const QStringList &lines, const QString &verb)
{
    const QRegularExpression refused(
        QStringLiteral("Failed to %1 memory at 0x([0-9a-fA-F]{1,8})").arg(verb));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = refused.match(line);
        if (!match.hasMatch())
            continue;
        const quint32 address = match.captured(1).toUInt(nullptr, 16);
        if (chip::in_flash(address))
            return address;
    }
    return std::nullopt;
}

// What the lines say went wrong, when it is a fault with a known next step.
QString known_fault(const QStringList &lines)
{
    static const QRegularExpression write_protected(
        QStringLiteral("sector (\\d+) is write protected"));
    static const QRegularExpression cannot_open(QStringLiteral("couldn't open (.+)$"));
    static const QRegularExpression outside_flash(
        QStringLiteral("no flash bank found for address (0x[0-9a-fA-F]+)"));
    if (any_contains(lines, QStringLiteral("Error connecting DP")) ||
        any_contains(lines, QStringLiteral("cannot read IDR")))
        return silent_target_text;
    if (const auto match = first_match(lines, write_protected))
        return QStringLiteral("sector %1 is write-protected: clear it in Option Bytes")
            .arg(match->captured(1));
    if (any_contains(lines, QStringLiteral("flash is read protected")) ||
        refused_flash_address(lines, QStringLiteral("read")))
        return read_protected_text;
    if (const QString difference = first_difference(lines); !difference.isEmpty())
        return difference;
    if (const auto address = refused_flash_address(lines, QStringLiteral("write")))
        return QStringLiteral("%1 is flash, which memory writes cannot change: use Program")
            .arg(hex32(*address));
    if (const auto match = first_match(lines, cannot_open))
        return QStringLiteral("the debug server cannot open %1: check that the file is there "
                              "and readable")
            .arg(match->captured(1).trimmed());
    if (const auto match = first_match(lines, outside_flash))
        return QStringLiteral("the image has bytes outside flash, at %1: check its addresses")
            .arg(match->captured(1));
    // The flash-level verify names only the bank and where the run starts, not the byte.
    if (any_contains(lines, QStringLiteral("verify failed in bank")) ||
        any_contains(lines, QStringLiteral("** Verify Failed **")))
        return QStringLiteral("verify failed: the flash differs from the image");
    return QString();
}

} // namespace

bool is_probe_lost(const QString &line)
{
    return reply_dispatch::is_adapter_failure(line) ||
           line.contains(QLatin1String("error writing data: No such device"));
}

QString first_difference(const QStringList &lines)
{
    static const QRegularExpression diff(QStringLiteral(
        "diff \\d+ address 0x([0-9a-fA-F]{1,8})\\. Was (0x[0-9a-fA-F]{2}) instead of "
        "(0x[0-9a-fA-F]{2})"));
    const auto match = first_match(lines, diff);
    if (!match)
        return QString();
    return QStringLiteral("verify failed at %1: read %2, expected %3")
        .arg(hex32(match->captured(1).toUInt(nullptr, 16)), match->captured(2).toLower(),
             match->captured(3).toLower());
}

OperationResult explained(const QString &operation, const OperationResult &result,
                          const QStringList &lines)
{
    if (result.outcome == OperationResult::Outcome::Succeeded)
        return result;
    // A pre-verify's differences are why the image is written, not a failure.
    const QStringList relevant = operation_rules::without_preverify(lines);
    const bool probe_lost = is_probe_lost(result.message) ||
                            std::any_of(relevant.begin(), relevant.end(),
                                        [](const QString &line) { return is_probe_lost(line); });
    OperationResult text = result;
    if (probe_lost) {
        text.message = probe_lost_text;
        return text;
    }
    if (const QString fault = known_fault(relevant + QStringList{result.message});
        !fault.isEmpty()) {
        text.message = fault;
        return text;
    }
    QString reason = result.message;
    if (reason.isEmpty())
        reason = operation_rules::failure_reason(lines);
    if (reason.isEmpty())
        reason = QStringLiteral("the debug server gave no reason");
    text.message = result.outcome == OperationResult::Outcome::ConnectionLost
                       ? QStringLiteral("connection lost: ") + reason
                       : operation + QStringLiteral(" failed: ") + reason;
    return text;
}

bool is_busy_port(const QString &line)
{
    return line.contains(QLatin1String("couldn't bind telnet to socket on port")) &&
           line.contains(QLatin1String("Address already in use"));
}

QString connect_failure(const QStringList &server_errors)
{
    static const QRegularExpression port(QStringLiteral("on port (\\d+)"));
    for (const QString &line : server_errors) {
        if (is_busy_port(line))
            return QStringLiteral("port %1 is in use: another debug server or program holds it; "
                                  "end that")
                .arg(port.match(line).captured(1));
        if (line.contains(QLatin1String("unable to find a matching CMSIS-DAP device")) ||
            line.contains(QLatin1String("No J-Link device found")))
            return no_probe_text + QStringLiteral(" (") + line.trimmed() + QLatin1Char(')');
        if (line.contains(QLatin1String("Error connecting DP")) ||
            line.contains(QLatin1String("cannot read IDR")))
            return silent_target_text;
    }
    return server_errors.join(QStringLiteral("; "));
}

} // namespace failure_text
