/*
 * Judges what the server said from the text of its reply lines, using fixed phrases, patterns and
 * the classification of server_dialect. No function keeps state between calls, so each verdict
 * rests on the lines passed in. Success needs a line that proves it: a reply without one gives
 * false, Unknown, None or nothing rather than a guess. failure_reason works the other way round,
 * dropping what is known to explain nothing and joining the rest.
 */
#include "core/operation_rules.h"

#include "server/server_dialect.h"

#include <QRegularExpression>

namespace operation_rules {
namespace {

const QString programming_finished = QStringLiteral("** Programming Finished **");
const QString verify_started = QStringLiteral("** Verify Started **");
const QString verified_ok = QStringLiteral("** Verified OK **");
const QString pre_verifying = QStringLiteral("**pre-verifying**");
const QString programming_started = QStringLiteral("** Programming Started **");
const QString no_flashing = QStringLiteral("**Verified OK - No flashing**");

// "** Programming Failed **", "** Verify Failed **", "** OpenOCD init failed **", ...
bool is_failure_banner(const server_dialect::Line &line)
{
    // A failure without the banner flag is not caught here, so failure_reason can still use its
    // text as a reason.
    return line.kind == server_dialect::Kind::Failure && line.banner;
}

bool is_failure_banner(const QString &line)
{
    return is_failure_banner(server_dialect::classify(line));
}

// Lines that never say why something failed: banners, the trace, reports of the halted core,
// the target table, progress, and the work's own steps.
bool is_noise(const QString &line)
{
    using server_dialect::Kind;
    const server_dialect::Line read = server_dialect::classify(line);
    if (server_dialect::is_trace(read) || read.kind == Kind::Banner ||
        read.kind == Kind::CoreState || read.kind == Kind::TableFrame || read.kind == Kind::Echo ||
        read.kind == Kind::Progress)
        return true;
    // The pattern is anchored at the start: a line that holds one of these phrases further on
    // still counts as a reason.
    static const QRegularExpression steps(
        QStringLiteral("^(xPSR: |auto erase enabled|Adding extra erase range|wrote \\d+ bytes "
                       "from file |checksum mismatch - attempting binary compare|No more "
                       "differences found|More than 128 errors)"));
    return steps.match(line).hasMatch();
}

} // namespace

QStringList without_preverify(const QStringList &lines)
{
    QStringList kept;
    bool in_preverify = false;
    for (const QString &line : lines) {
        if (line.contains(pre_verifying))
            in_preverify = true;
        else if (line.contains(programming_started))
            in_preverify = false;
        if (in_preverify) {
            // The no-flashing line ends the section but is dropped with it, while the
            // programming-started line has cleared the flag above and is kept. From
            // "**pre-verifying**", a mismatch line, "** Programming Started **" and an error line,
            // the last two remain. If neither end line comes, everything from the marker on is
            // left out.
            in_preverify = !line.contains(no_flashing);
            continue;
        }
        kept.append(line);
    }
    return kept;
}

QString failure_reason(const QStringList &lines)
{
    QStringList reasons;
    QString banner;
    for (const QString &line : without_preverify(lines)) {
        if (is_failure_banner(line)) {
            // Only the first banner is remembered, without any text before its stars, and it is
            // used only when no other line gives a reason.
            if (banner.isEmpty())
                banner = line.mid(line.indexOf(QLatin1String("**")));
            continue;
        }
        // Repeated lines are named once, in order of first appearance: A, B, A becomes "A; B".
        if (!is_noise(line) && !reasons.contains(line))
            reasons.append(line);
    }
    return reasons.isEmpty() ? banner : reasons.join(QStringLiteral("; "));
}

bool program_succeeded(const QStringList &lines, bool verify)
{
    bool written = false;
    bool verified = false;
    for (const QString &line : lines) {
        // A failure banner outweighs success lines before or after it, so the loop must see every
        // line and cannot stop at the first good one.
        if (is_failure_banner(line))
            return false;
        written = written || line.contains(programming_finished);
        verified = verified || is_verified_ok(line);
    }
    return written && (verified || !verify);
}

bool is_verify_started(const QString &line)
{
    return line.contains(verify_started);
}

bool tells_outcome(const QString &line)
{
    // "Failed"/"failed" covers the failure banners and verify's "verify failed ...".
    static const QRegularExpression outcome(
        QStringLiteral("\\*\\* *(Programming Finished|Verified OK)|^erased sectors |"
                       "^verified \\d+ bytes|checksum mismatch|options_write|Error|[Ff]ailed"));
    return outcome.match(line).hasMatch();
}

bool is_verified_ok(const QString &line)
{
    // The no-flashing line of a pre-verify does not match, having no space after its stars, so it
    // cannot pass for the verify that follows programming.
    return line.contains(verified_ok);
}

std::optional<qint64> verified_bytes(const QStringList &lines)
{
    static const QRegularExpression verified(QStringLiteral("^verified (\\d+) bytes"));
    // The first summary line decides; no match gives nullopt, which stays distinct from a count of
    // 0.
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = verified.match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}

ChecksumVerdict checksum_verdict(const QStringList &lines)
{
    static const QRegularExpression verified(QStringLiteral("^verified \\d+ bytes in "));
    for (const QString &line : lines) {
        // Tested at the end of the line, so "checksum mismatch - attempting binary compare" is not
        // taken for a verdict. The first line that decides wins.
        if (line.endsWith(QLatin1String("checksum mismatch")))
            return ChecksumVerdict::Mismatch;
        if (verified.match(line).hasMatch())
            return ChecksumVerdict::Match;
    }
    return ChecksumVerdict::Unknown;
}

bool erase_succeeded(const QStringList &lines)
{
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("erased sectors ")))
            return true;
    return false;
}

bool write_succeeded(const QStringList &lines)
{
    static const QRegularExpression wrote(QStringLiteral("^wrote \\d+ bytes from file "));
    for (const QString &line : lines)
        if (wrote.match(line).hasMatch())
            return true;
    return false;
}

OptionsWriteVerdict options_write_verdict(const QString &message)
{
    if (message.contains(QLatin1String("options_write ok")))
        return OptionsWriteVerdict::Ok;
    if (message.contains(QLatin1String("options_write error")))
        return OptionsWriteVerdict::Error;
    // None lets the caller fall back on the other reply lines for a reason.
    return OptionsWriteVerdict::None;
}

} // namespace operation_rules
