/*
 * Decides what the log shows for a command and its reply. reply_log asks route for the way to
 * treat the pair; run-control and flash replies then go through render_lines, which colours lines
 * by what server_dialect reads in them, while memory writes are sorted by plain word tests here.
 * The result depends on the two texts alone, so nothing has to be called beforehand.
 */
#include "server/reply_log.h"

#include "server/server_dialect.h"

#include <QStringList>

namespace reply_log {
namespace {

bool contains_any(const QString &text, std::initializer_list<QLatin1String> words)
{
    for (const QLatin1String &word : words)
        if (text.contains(word))
            return true;
    return false;
}

// A reply's lines, each trimmed, the empty ones left out.
QStringList kept_lines(const QString &reply)
{
    QStringList lines;
    for (const QString &piece : reply.split(QLatin1Char('\n')))
        if (const QString line = piece.trimmed(); !line.isEmpty())
            lines.append(line);
    return lines;
}

} // namespace

bool is_adapter_failure(const QString &reply)
{
    return server_dialect::tells_probe_lost(reply);
}

Route route(const QString &command, const QString &reply)
{
    // Tested before the command is looked at, because a lost probe can show in the reply to any
    // command.
    if (is_adapter_failure(reply))
        return Route::Disconnect;
    // The words count anywhere in the command text, and this test comes before those for memory: a
    // text with both "halt" and "mdb" is rendered line by line.
    if (contains_any(command, {QLatin1String("program"), QLatin1String("flash verify_image"),
                               QLatin1String("targets"), QLatin1String("reset"),
                               QLatin1String("resume"), QLatin1String("halt")}))
        return Route::RenderLines;
    if (command.contains(QLatin1String("mdb")))
        return Route::MemoryRead;
    if (command.contains(QLatin1String("mwb")))
        return Route::MemoryWrite;
    return Route::LogPlain;
}

QVector<LogEntry> render_lines(const QString &reply)
{
    QVector<LogEntry> entries;
    const QStringList pieces = reply.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        // Only these two failures turn red here; other failures stay plain. "verified 0 bytes" is
        // red and not green, since classify reports it as NothingVerified. "erased sectors" is a
        // success too, but stays plain because it does not start with "verified".
        const server_dialect::Line read = server_dialect::classify(line);
        // A verify's outcome is told in colour: green what it verified, red what it did not.
        if (read.failure == server_dialect::Failure::VerifyMismatch ||
            read.failure == server_dialect::Failure::NothingVerified)
            entries.append({LogEntry::Error, line});
        else if (read.kind == server_dialect::Kind::Success &&
                 line.startsWith(QLatin1String("verified")))
            entries.append({LogEntry::Success, line});
        else if (read.kind == server_dialect::Kind::Echo ||
                 read.kind == server_dialect::Kind::TableFrame)
            continue;
        else
            entries.append({LogEntry::Plain, line});
    }
    return entries;
}

QVector<LogEntry> reply_log(const QString &command, const QString &reply)
{
    switch (route(command, reply)) {
    case Route::Disconnect:
    case Route::MemoryRead:
        return {};
    case Route::RenderLines:
        return render_lines(reply);
    case Route::MemoryWrite: {
        QVector<LogEntry> entries;
        for (const QString &line : kept_lines(reply)) {
            // The order of the tests matters: an identification line is dropped whatever else it
            // holds, and "Failed" wins over "mwb" on the same line. Lines with none of these words
            // are left out.
            if (line.contains(QLatin1String("SWD DPIDR")))
                continue;
            if (line.contains(QLatin1String("Failed")))
                entries.append({LogEntry::Error, line});
            else if (line.contains(QLatin1String("mwb")))
                entries.append({LogEntry::Success, line});
        }
        return entries;
    }
    case Route::LogPlain:
        break;
    }
    // The reply goes in untrimmed and unsplit, so even an empty one makes an entry.
    return {LogEntry{LogEntry::Plain, reply}};
}

} // namespace reply_log
