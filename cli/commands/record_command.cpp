// qzvade record: the production record shown, newest first, as a table, CSV or JSON; or the
// entries kept locally delivered to the shared record. No server.
#include "cli/command_line.h"
#include "cli/commands/record_access.h"
#include "cli/probe_list.h"
#include "cli/tool_run.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli::commands {
namespace {

using record::ProductionRecord;

// A field as the table shows it: control characters escaped, so that a station's name can
// neither start a row of its own nor send the terminal a command.
QString shown(const QString &text)
{
    // Goes through std::string, as UTF-8, because the escaping is shared with the probe list.
    return probe_list::escaped(text.toStdString());
}

// Builds the whole text before show() prints it. The paddings in the loop must stay in step with
// the header: 24 characters of time plus two spaces put "station" at column 26, counting from 0,
// and so on to the right. leftJustified() only pads, so a longer field is kept whole and pushes
// the rest of its row to the right.
QString table(const QVector<record::Entry> &entries)
{
    QString text = QStringLiteral("time                      station         operation  probe "
                                  "           serial number     result          sectors   ms  "
                                  "failure\n");
    // A negative sectors_written means that no count exists and leaves the column blank. With 3
    // sectors written and 5 skipped the column reads "3/8". The newline is added after trimmed(),
    // which removes the padding left at the end of a row without a failure text and would remove
    // the newline too.
    for (const record::Entry &entry : entries) {
        // Skip Unchanged's Program: the sectors written of those the image touches.
        const QString sectors = entry.sectors_written < 0
                                    ? QString()
                                    : QStringLiteral("%1/%2")
                                          .arg(entry.sectors_written)
                                          .arg(entry.sectors_written + entry.sectors_skipped);
        // One substitution for all fields: a field holding "%1" stays as it is.
        text +=
            QStringLiteral("%1  %2 %3 %4 %5 %6 %7 %8  %9")
                .arg(record::time_text(entry.time).leftJustified(24),
                     shown(entry.station).leftJustified(15),
                     shown(entry.operation).leftJustified(10),
                     shown(entry.probe_serial).leftJustified(16),
                     shown(entry.serial_number).leftJustified(17),
                     record::result_name(entry.result).leftJustified(15), sectors.leftJustified(7),
                     QString::number(entry.duration_ms).rightJustified(4), shown(entry.failure))
                .trimmed() +
            QLatin1Char('\n');
    }
    return text;
}

// Queries first and prints afterwards, so a record that cannot be opened or read leaves stdout
// empty and ends with NoConnection.
int show(ProductionRecord &production, const Invocation &run, QTextStream &out, QTextStream &err)
{
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    record::Filter filter;
    filter.since = run.since;
    // value(0) gives a null string when no serial was named, where at(0) would be out of range.
    // Only the first serial takes part in the filter.
    filter.serial = run.serials.value(0);
    const auto entries = database->entries(filter, &error);
    // A failed query is told apart from one that found nothing: no matching entries is a success
    // and prints the table's header alone, or "[]" as JSON.
    if (!entries)
        return fail(err, ToolRun::NoConnection, error);
    if (run.csv) {
        out << record::to_csv(*entries);
    } else if (run.json) {
        // The entries go into one array in the order the database gave them, written compactly so
        // that the output is a single line.
        QJsonArray array;
        for (const record::Entry &entry : *entries)
            array.append(record::to_json(entry));
        out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
    } else {
        out << table(*entries);
    }
    out.flush();
    return ToolRun::Succeeded;
}

// A delivery can succeed in part. The counts are therefore printed whether or not there was an
// error: with 3 entries sent and 2 left, stdout says so first, then the error goes to stderr and
// the exit code becomes NoConnection.
int deliver(ProductionRecord &production, QTextStream &out, QTextStream &err)
{
    const ProductionRecord::Delivery delivery = production.deliver_pending();
    out << QStringLiteral("%1 delivered, %2 still kept locally\n")
               .arg(delivery.delivered)
               .arg(delivery.still_pending);
    out.flush();
    if (!delivery.error.isEmpty())
        return fail(err, ToolRun::NoConnection, delivery.error);
    return ToolRun::Succeeded;
}

// Returns an empty string when the options are accepted, else the refusal to print. It sets
// neither run.json nor run.serials but tests both, so they must be in `run` before this is called.
QString read_record(const QCommandLineParser &parser, const QStringList &, Invocation &run)
{
    if (parser.isSet(QStringLiteral("since"))) {
        const QString text = parser.value(QStringLiteral("since"));
        run.since = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!run.since.isValid())
            run.since = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!run.since.isValid())
            return QStringLiteral("--since takes a time such as 2026-12-16 or "
                                  "2026-12-16T08:00:00, not \"%1\"")
                .arg(text);
        // Relabels the clock reading instead of converting it: 2026-12-16T08:00:00 becomes 08:00
        // UTC whatever the machine's time zone. A time written with "Z" or an offset such as
        // +02:00 does not have the LocalTime spec and keeps its own meaning.
        if (run.since.timeSpec() == Qt::LocalTime)
            run.since.setTimeSpec(Qt::UTC);
    }
    run.csv = parser.isSet(QStringLiteral("csv"));
    run.deliver = parser.isSet(QStringLiteral("deliver"));
    if (run.csv && run.json)
        return QStringLiteral("--csv and --json exclude each other");
    // Delivery has no selection to apply these to, so they are refused rather than silently
    // ignored.
    if (run.deliver && (run.csv || run.since.isValid() || !run.serials.isEmpty()))
        return QStringLiteral("--deliver takes no filter and no --csv");
    return QString();
}

int run_record(const Invocation &run, QTextStream &out, QTextStream &err)
{
    std::unique_ptr<ProductionRecord> production = open_record(run, err);
    // open_record() has already printed the reason; only the exit code is left to give.
    if (!production)
        return ToolRun::UsageOrFileError;
    return run.deliver ? deliver(*production, out, err) : show(*production, run, out, err);
}

} // namespace

// The synopsis names --serial and --json, but the options added here do not include them: their
// values reach this command through the Invocation.
CommandRow record_command()
{
    CommandRow row;
    row.name = "record";
    row.synopsis = "[--since TIME] [--serial S] [--csv | --json] | --deliver";
    row.summary = "Show the production record, newest first (or deliver the records kept locally).";
    row.options = {{QStringLiteral("since"), QStringLiteral("Records from this UTC time on."),
                    QStringLiteral("TIME")},
                   {QStringLiteral("csv"), QStringLiteral("The records as CSV.")},
                   {QStringLiteral("deliver"),
                    QStringLiteral("Send the records kept locally to the shared record.")}};
    row.read = read_record;
    row.probes = ProbeChoice::One;
    row.without_server = run_record;
    return row;
}

} // namespace cli::commands
