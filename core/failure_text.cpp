/*
 * Turns an operation's result and the server's lines into one message with a next step. Lines are
 * classified by the server dialect, and the helpers then look for faults in a fixed order of
 * precedence, so one reply with several errors gives one text. explained() serves operations that
 * ran on a connection; the connect_failure() pair serves a server that ended before that, where
 * the order of the lines decides instead. The longer connect_failure() also looks at the attached
 * USB probes, to tell a missing probe from one the user may not open.
 */
#include "core/failure_text.h"

#include "chip/memory_map.h"
#include "core/operation_rules.h"
#include "server/probe_discovery.h"
#include "server/server_dialect.h"

#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace failure_text {
namespace {

const QString probe_lost_text =
    QStringLiteral("the probe stopped answering: check its USB cable, then connect again");
const QString read_protected_text =
    QStringLiteral("read protection is active: level 1 → 0 erases the flash");
const QString silent_target_text =
    QStringLiteral("the target does not answer: check power and wiring, lower the clock, or "
                   "connect under reset");
const QString no_probe_text =
    QStringLiteral("no probe found: plug it in, or choose the probe that is attached");

QString hex32(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The server's lines as the dialect reads them.
QVector<server_dialect::Line> read_lines(const QStringList &lines)
{
    QVector<server_dialect::Line> read;
    read.reserve(lines.size());
    for (const QString &line : lines)
        read.append(server_dialect::classify(line));
    return read;
}

// Returns a pointer into `lines`, so the vector has to outlive it; callers keep the vector in a
// local variable until the text is built.
const server_dialect::Line *first_of(const QVector<server_dialect::Line> &lines,
                                     server_dialect::Failure failure)
{
    for (const server_dialect::Line &line : lines)
        if (line.failure == failure)
            return &line;
    return nullptr;
}

// The first refusal of `failure` at an address in flash.
const server_dialect::Line *refused_in_flash(const QVector<server_dialect::Line> &lines,
                                             server_dialect::Failure failure)
{
    // Refusals without an address, or at one outside flash such as a peripheral's, are passed
    // over: the read protection and "use Program" texts would be wrong for them.
    for (const server_dialect::Line &line : lines)
        if (line.failure == failure && line.address && chip::in_flash(*line.address))
            return &line;
    return nullptr;
}

QString difference_text(quint32 address, const QString &read, const QString &expected)
{
    return QStringLiteral("verify failed at %1: read %2, expected %3")
        .arg(hex32(address), read, expected);
}

// Needs a line whose address is set, as it is dereferenced unchecked; callers pass lines
// classified as VerifyDifference.
QString difference_text(const server_dialect::Line &line)
{
    return difference_text(*line.address, line.read, line.expected);
}

bool is_difference_text(const QString &text)
{
    // Has to follow the wording of difference_text() and the digits made by hex32() and
    // difference(). If they drift apart, explained() no longer knows the core's own verify text
    // and may wrap it in a second "failed" prefix.
    static const QRegularExpression made(QStringLiteral(
        "^verify failed at 0x[0-9a-f]{8}: read 0x[0-9a-f]{2}, expected 0x[0-9a-f]{2}$"));
    return made.match(text).hasMatch();
}

// What the lines say went wrong, when it is a fault with a known next step.
QString known_fault(const QStringList &text)
{
    using server_dialect::Failure;
    // The order below is the precedence between faults, whatever the order of the lines. A silent
    // target comes first: if the reply also holds a verify difference, the user is told about
    // power and wiring, not about the byte.
    const QVector<server_dialect::Line> lines = read_lines(text);
    if (first_of(lines, Failure::TargetSilent))
        return silent_target_text;
    if (const auto *line = first_of(lines, Failure::WriteProtected))
        return QStringLiteral("sector %1 is write-protected: clear it in Option Bytes")
            .arg(line->detail);
    // A plain read refusal counts as read protection just when its address lies in flash; a line
    // that names the protection itself counts anywhere.
    if (first_of(lines, Failure::ReadProtected) || refused_in_flash(lines, Failure::ReadRefused))
        return read_protected_text;
    if (const auto *line = first_of(lines, Failure::VerifyDifference))
        return difference_text(*line);
    if (const auto *line = refused_in_flash(lines, Failure::WriteRefused))
        return QStringLiteral("%1 is flash, which memory writes cannot change: use Program")
            .arg(hex32(*line->address));
    if (const auto *line = first_of(lines, Failure::CannotOpen))
        return QStringLiteral("the debug server cannot open %1: check that the file is there "
                              "and readable")
            .arg(line->detail);
    if (const auto *line = first_of(lines, Failure::OutsideFlash))
        return QStringLiteral("the image has bytes outside flash, at %1: check its addresses")
            .arg(hex32(*line->address));
    // The flash-level verify names only the bank and where the run starts, not the byte.
    if (first_of(lines, Failure::VerifyMismatch))
        return QStringLiteral("verify failed: the flash differs from the image");
    // Empty tells explained() to fall back on the general "failed" text.
    return QString();
}

} // namespace

QString difference(quint32 address, quint8 read, quint8 expected)
{
    // Two lower-case digits, zero-padded, as is_difference_text() expects: 10 becomes 0x0a.
    const auto byte = [](quint8 value) {
        return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
    };
    return difference_text(address, byte(read), byte(expected));
}

bool is_probe_lost(const QString &line)
{
    return server_dialect::tells_probe_lost(line);
}

QString first_difference(const QStringList &lines)
{
    const QVector<server_dialect::Line> read = read_lines(lines);
    const auto *line = first_of(read, server_dialect::Failure::VerifyDifference);
    return line ? difference_text(*line) : QString();
}

// Tries the causes from the most to the least telling: a lost probe, a difference the core found
// itself, a known fault, then the bare reason. The outcome is kept throughout; just the message is
// replaced.
OperationResult explained(const QString &operation, const OperationResult &result,
                          const QStringList &lines)
{
    if (result.outcome == OperationResult::Outcome::Succeeded)
        return result;
    // A pre-verify's differences are why the image is written, not a failure.
    const QStringList relevant = operation_rules::without_preverify(lines);
    // Looked for before anything else, since a probe that drops out can leave other errors in the
    // same reply. The result's message is searched too, as the loss may be told there and not in
    // the lines.
    const bool probe_lost = is_probe_lost(result.message) ||
                            std::any_of(relevant.begin(), relevant.end(),
                                        [](const QString &line) { return is_probe_lost(line); });
    OperationResult text = result;
    if (probe_lost) {
        text.message = probe_lost_text;
        return text;
    }
    // The message already names the address and both bytes, so it is kept without an "operation
    // failed" prefix.
    if (result.outcome == OperationResult::Outcome::Failed && is_difference_text(result.message))
        return result;
    // The message goes last: where it and a server line show the same kind of fault, the server's
    // line supplies the details.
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
    // For "program" with no message and no reason in the lines, this gives "program failed: the
    // debug server gave no reason".
    text.message = result.outcome == OperationResult::Outcome::ConnectionLost
                       ? QStringLiteral("connection lost: ") + reason
                       : operation + QStringLiteral(" failed: ") + reason;
    return text;
}

bool is_busy_port(const QString &line)
{
    return server_dialect::classify(line).failure == server_dialect::Failure::BusyPort;
}

QString connect_failure(const QStringList &server_errors)
{
    using server_dialect::Failure;
    // The first line of a known kind wins, unlike in known_fault(): a NoProbe line ahead of a
    // BusyPort line gives the probe text.
    for (const QString &line : server_errors) {
        const server_dialect::Line read = server_dialect::classify(line);
        if (read.failure == Failure::BusyPort)
            return QStringLiteral("port %1 is in use: another debug server or program holds it; "
                                  "end that")
                .arg(read.detail);
        if (read.failure == Failure::NoProbe)
            return no_probe_text + QStringLiteral(" (") + line.trimmed() + QLatin1Char(')');
        if (read.failure == Failure::TargetSilent)
            return silent_target_text;
    }
    // Nothing recognised: the lines are passed on joined, which is an empty text for an empty
    // list.
    return server_errors.join(QStringLiteral("; "));
}

QString connect_failure(const QStringList &server_errors, const ServerLaunch &launch)
{
    const bool no_probe =
        std::any_of(server_errors.begin(), server_errors.end(), [](const QString &line) {
            return server_dialect::classify(line).failure == server_dialect::Failure::NoProbe;
        });
    // The USB devices are looked at only when the server found no probe.
    if (no_probe) {
        // `probe` below points into this vector, so the text is made while the vector is still in
        // scope.
        const std::vector<platform::UsbProbe> attached = probe_discovery::attached_probes();
        if (const platform::UsbProbe *probe =
                inaccessible_probe(attached, launch.settings.driver, launch.serial))
            return inaccessible_probe_text(*probe);
    }
    return connect_failure(server_errors);
}

// Returns a pointer into `attached`, or null. With a serial, that probe alone decides and its
// driver is not compared. Without one, the driver's probes are walked: closed then closed gives
// the first, closed then accessible gives null.
const platform::UsbProbe *inaccessible_probe(const std::vector<platform::UsbProbe> &attached,
                                             const QString &driver, const QString &serial)
{
    const platform::UsbProbe *first_closed = nullptr;
    for (const platform::UsbProbe &probe : attached) {
        if (!serial.isEmpty()) {
            if (QString::fromStdString(probe.serial) == serial)
                return probe.accessible ? nullptr : &probe;
            continue;
        }
        if (QString::fromStdString(probe.driver) != driver)
            continue;
        // Any probe of the driver that opens would have been found: the reason lies elsewhere.
        if (probe.accessible)
            return nullptr;
        // Remembered but not returned yet, because a later probe of the same driver may be
        // accessible and overrule it.
        if (!first_closed)
            first_closed = &probe;
    }
    return first_closed;
}

QString inaccessible_probe_text(const platform::UsbProbe &probe)
{
    // A probe may report no serial; its place on the USB bus then identifies it.
    const QString name = probe.serial.empty()
                             ? QStringLiteral("at USB ") + QString::fromStdString(probe.bus_path)
                             : QString::fromStdString(probe.serial);
    return QStringLiteral("probe %1 found but not accessible: install the udev rule (the package "
                          "has one) or run as a user who may open it")
        .arg(name);
}

} // namespace failure_text
