/*
 * Reads one line of the debug server's output into a Line that tells its kind and, for a failure,
 * which one and with what details. classify takes off the console prefix and then tries its tests
 * one after another; the first that fits decides, so their order is part of the result. banner and
 * known_failure return nothing when they don't recognise a line, which lets the next test try.
 * Apart from patterns and word lists, built once on first use, no state is kept between lines.
 */
#include "server/server_dialect.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace server_dialect {
namespace {

// The console's level prefixes; the command channel sends the same messages without them.
QString without_prefix(const QString &line)
{
    static const QStringList prefixes{QStringLiteral("Error: "), QStringLiteral("Warn : "),
                                      QStringLiteral("Info : "), QStringLiteral("Debug: ")};
    const QString trimmed = line.trimmed();
    // At most one prefix is taken off, so a second one stays in the text.
    for (const QString &prefix : prefixes)
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    return trimmed;
}

Line failure(Failure what, std::optional<quint32> address = std::nullopt,
             const QString &detail = QString())
{
    Line line;
    line.kind = Kind::Failure;
    line.failure = what;
    line.address = address;
    line.detail = detail;
    return line;
}

Line of_kind(Kind kind, const QString &detail = QString())
{
    Line line;
    line.kind = kind;
    line.detail = detail;
    return line;
}

quint32 hex_value(const QString &digits)
{
    // The patterns capture one to eight hex digits, which fit 32 bits, so the conversion needs no
    // error check.
    return digits.toUInt(nullptr, 16);
}

bool is_probe_lost(const QString &text)
{
    // These are searched for anywhere in the text, so the same test serves a single line and a
    // whole reply of several lines.
    return text.contains(QLatin1String("CMD_CONNECT failed")) ||
           text.contains(QLatin1String("CMD_DISCONNECT failed")) ||
           text.contains(QLatin1String("error writing data: "));
}

// Plain string tests rather than patterns: a server may flood the channel with lines, and
// every line is read here.
bool is_trace(const QString &text)
{
    for (const char *start : {"in procedure ", "at file ", "while executing", "invoked from within",
                              "(procedure \"", "(file \""})
        if (text.startsWith(QLatin1String(start)))
            return true;
    // A line that is one quoted text counts as trace: it starts and ends with a quote and has
    // exactly two. The size test keeps a lone quote from being both its start and its end.
    return text.contains(QLatin1String("called at file ")) ||
           (text.size() > 1 && text.startsWith(QLatin1Char('"')) &&
            text.endsWith(QLatin1Char('"')) && text.count(QLatin1Char('"')) == 2);
}

// "** Programming Started **", "**pre-verifying**", "**Verified OK - No flashing**", and the
// failure banners, also behind the interpreter's "embedded:startup.tcl:1516: Error: ".
std::optional<Line> banner(const QString &text)
{
    if (!text.contains(QLatin1String("**")))
        return std::nullopt;
    // Only the end is anchored, so words may stand before the banner. The match begins at the
    // first "**", which keeps those words out of the failure tests below.
    static const QRegularExpression pattern(QStringLiteral("\\*\\*.*\\*\\*\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString words = match.captured(0);
    Line line = of_kind(Kind::Banner);
    // "verify failed" has to be tried before the wider "fail", which would match it too. "**
    // Verify Failed **" becomes VerifyMismatch, "** Programming Failed **" becomes Banner, and "**
    // Verified OK **" keeps its kind.
    if (words.contains(QLatin1String("verify failed"), Qt::CaseInsensitive))
        line = failure(Failure::VerifyMismatch);
    else if (words.contains(QLatin1String("fail"), Qt::CaseInsensitive))
        line = failure(Failure::Banner);
    // Set last, because failure() builds a new Line and would lose the flag.
    line.banner = true;
    return line;
}

// The row of the target table: " 0* qz32f030.cpu  cortex_m  little qz32f030.cpu  halted".
QString target_state(const QString &text)
{
    // Expects trimmed text, as classify passes it: the table's row is indented, and its number
    // must come first here. It also spares most lines the pattern.
    if (text.isEmpty() || !text.at(0).isDigit())
        return QString();
    // After the number and its optional star come four columns, and the fifth is the state. A row
    // with more or fewer words does not match, and captured(1) is then empty.
    static const QRegularExpression row(
        QStringLiteral("^\\d+\\*?\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S+)\\s*$"));
    return row.match(text).captured(1);
}

std::optional<Line> known_failure(const QString &text)
{
    // Every failure below names one of these words; most lines name none.
    static const QStringList words{
        QStringLiteral("diff "),          QStringLiteral("ail"),
        QStringLiteral("verified 0"),     QStringLiteral("protected"),
        QStringLiteral("cannot read"),    QStringLiteral("Error "),
        QStringLiteral("unable to find"), QStringLiteral("No J-Link"),
        QStringLiteral("couldn't "),      QStringLiteral("no flash bank"),
        QStringLiteral("options_write")};
    if (std::none_of(words.begin(), words.end(), [&text](const QString &word) {
            return text.contains(word, Qt::CaseInsensitive);
        }))
        return std::nullopt;
    static const QRegularExpression difference(QStringLiteral(
        "diff \\d+ address 0x([0-9a-fA-F]{1,8})\\. Was (0x[0-9a-fA-F]{2}) instead of "
        "(0x[0-9a-fA-F]{2})"));
    static const QRegularExpression write_protected(
        QStringLiteral("sector (\\d+) is write protected"));
    static const QRegularExpression refused(
        QStringLiteral("Failed to (read|write) memory at 0x([0-9a-fA-F]{1,8})"));
    static const QRegularExpression busy_port(
        QStringLiteral("couldn't bind telnet to socket on port (\\d+): Address already in use"));
    static const QRegularExpression cannot_open(QStringLiteral("couldn't open (.+)$"));
    static const QRegularExpression outside_flash(
        QStringLiteral("no flash bank found for address 0x([0-9a-fA-F]{1,8})"));
    // The anchor and the blank after the zero keep "verified 10 bytes" from matching.
    static const QRegularExpression verified_none(QStringLiteral("^verified 0 bytes"));

    // "diff 0 address 0x08000010. Was 0xFF instead of 0x12" gives address 0x08000010, read "0xff"
    // and expected "0x12"; both bytes are put in lower case.
    if (const auto match = difference.match(text); match.hasMatch()) {
        Line line = failure(Failure::VerifyDifference, hex_value(match.captured(1)));
        line.read = match.captured(2).toLower();
        line.expected = match.captured(3).toLower();
        return line;
    }
    if (text.contains(QLatin1String("verify failed"), Qt::CaseInsensitive))
        return failure(Failure::VerifyMismatch);
    if (verified_none.match(text).hasMatch())
        return failure(Failure::NothingVerified);
    if (const auto match = write_protected.match(text); match.hasMatch())
        return failure(Failure::WriteProtected, std::nullopt, match.captured(1));
    if (text.contains(QLatin1String("flash is read protected")))
        return failure(Failure::ReadProtected);
    // One pattern serves both directions: the first capture chooses the failure, the second is the
    // address.
    if (const auto match = refused.match(text); match.hasMatch())
        return failure(match.captured(1) == QLatin1String("read") ? Failure::ReadRefused
                                                                  : Failure::WriteRefused,
                       hex_value(match.captured(2)));
    if (text.contains(QLatin1String("Error connecting DP")) ||
        text.contains(QLatin1String("cannot read IDR")))
        return failure(Failure::TargetSilent);
    if (text.contains(QLatin1String("unable to find a matching CMSIS-DAP device")) ||
        text.contains(QLatin1String("No J-Link device found")))
        return failure(Failure::NoProbe);
    if (const auto match = busy_port.match(text); match.hasMatch())
        return failure(Failure::BusyPort, std::nullopt, match.captured(1));
    if (const auto match = cannot_open.match(text); match.hasMatch())
        return failure(Failure::CannotOpen, std::nullopt, match.captured(1).trimmed());
    if (const auto match = outside_flash.match(text); match.hasMatch())
        return failure(Failure::OutsideFlash, hex_value(match.captured(1)));
    if (text.contains(QLatin1String("options_write error")))
        return failure(Failure::OptionsWrite);
    // The line held one of the words but fits no pattern. "operation failed" comes here, and
    // classify then makes it Failure::Other.
    return std::nullopt;
}

} // namespace

bool tells_probe_lost(const QString &text)
{
    // The probe's words count anywhere in a reply, whatever else it says.
    return is_probe_lost(text);
}

Line classify(const QString &raw)
{
    static const QRegularExpression script_place(
        QStringLiteral("^embedded:startup\\.tcl:\\d+: (Error: )?"));
    QString text = without_prefix(raw);
    // The prefix test spares ordinary lines the pattern; a default match has no match, so the
    // block below is skipped for them.
    const QRegularExpressionMatch place = text.startsWith(QLatin1String("embedded:"))
                                              ? script_place.match(text)
                                              : QRegularExpressionMatch();
    if (place.hasMatch()) {
        // The rest is classified as a line of its own, and each round is shorter, so the recursion
        // ends. The pattern has also taken the "Error: " behind the place, so that alone no longer
        // makes the rest a failure; at_script_place still marks it as trace.
        Line line = classify(text.mid(place.capturedLength()));
        line.at_script_place = true;
        return line;
    }
    // Comes before the banner and trace tests, so a lost probe is reported whatever form the line
    // has.
    if (is_probe_lost(text))
        return of_kind(Kind::ProbeLost);
    if (const std::optional<Line> line = banner(text))
        return *line;
    // Stands before the failure tests, so that a trace line quoting a failed command is not
    // counted as another failure.
    if (is_trace(text))
        return of_kind(Kind::Trace);
    static const QStringList echoes{QStringLiteral("halt"),       QStringLiteral("resume"),
                                    QStringLiteral("targets"),    QStringLiteral("reset"),
                                    QStringLiteral("reset init"), QStringLiteral("reset run"),
                                    QStringLiteral("reset halt")};
    // The whole text must be equal: "reset halt" is an echo, "reset halt now" is not.
    if (echoes.contains(text))
        return of_kind(Kind::Echo);
    if (text.startsWith(QLatin1String("TargetName ")) || text.startsWith(QLatin1String("--  ")))
        return of_kind(Kind::TableFrame);
    if (const QString state = target_state(text); !state.isEmpty())
        return of_kind(Kind::CoreState, state);
    static const QRegularExpression halt_report(QStringLiteral("^\\[[^]]+\\] halted due to "));
    // "[qz32f030.cpu] halted due to debug-request" yields the same state word as a table row, so
    // callers need not tell the two apart.
    if (text.startsWith(QLatin1Char('[')) && halt_report.match(text).hasMatch())
        return of_kind(Kind::CoreState, QStringLiteral("halted"));
    if (text.contains(QLatin1String("qz32f030_erase"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("qz32f030_write"), Qt::CaseInsensitive))
        return of_kind(Kind::Progress);
    // "options_write ok" wins over an "options_write error" on the same line.
    if (text.contains(QLatin1String("options_write ok")))
        return of_kind(Kind::Success);
    // Has to come before the success test, whose pattern would also accept "verified 0 bytes".
    if (const std::optional<Line> line = known_failure(text))
        return *line;
    static const QRegularExpression success(
        QStringLiteral("^(verified \\d+ bytes|erased sectors )"));
    if ((text.startsWith(QLatin1String("verified ")) ||
         text.startsWith(QLatin1String("erased sectors "))) &&
        success.match(text).hasMatch())
        return of_kind(Kind::Success);
    // Looks at raw because without_prefix has already taken "Error: " off text. "Error: timed out"
    // is Other, while "Warn : timed out" falls through to Plain.
    if (raw.trimmed().startsWith(QLatin1String("Error: ")) ||
        text.contains(QLatin1String("failed"), Qt::CaseInsensitive))
        return failure(Failure::Other);
    return of_kind(Kind::Plain);
}

} // namespace server_dialect
