/*
 * Carries out the commands that work on the production record: showing entries, delivering pending
 * ones, and adding or listing serial schemes. The entry point resolves the configuration, stops if
 * it is unusable, and hands one record object to the chosen command. Results go to the output
 * stream and errors to the error stream, and each path ends in an exit code that tells bad input
 * from a database that could not be reached.
 */
#include "cli/record_commands.h"

#include "cli/tool_run.h"
#include "record/production_record.h"
#include "settings/debugger_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace record_commands {

namespace {

using record::ProductionRecord;

// Returns the code it was given, so a caller can report and leave in one statement.
int fail(QTextStream &err, int code, const QString &message)
{
    err << "qzvade: " << message << '\n';
    err.flush();
    return code;
}

// Negative widths align left and must match the header's spacing. A longer value is not cut; it
// pushes the rest of its line to the right. Trimming removes the padding left at the end when
// there is no failure text.
QString table(const QVector<record::Entry> &entries)
{
    QString text = QStringLiteral("time                      station         operation  probe "
                                  "           serial number     result           ms  failure\n");
    for (const record::Entry &entry : entries)
        text += QStringLiteral("%1  %2 %3 %4 %5 %6 %7  %8")
                    .arg(record::time_text(entry.time), -24)
                    .arg(entry.station, -15)
                    .arg(entry.operation, -10)
                    .arg(entry.probe_serial, -16)
                    .arg(entry.serial_number, -17)
                    .arg(record::result_name(entry.result), -15)
                    .arg(entry.duration_ms, 4)
                    .arg(entry.failure)
                    .trimmed() +
                QLatin1Char('\n');
    return text;
}

int show(ProductionRecord &production, const cli::Invocation &run, QTextStream &out,
         QTextStream &err)
{
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    record::Filter filter;
    filter.since = run.since;
    // value(0) yields an empty string when no serial number was given, where indexing would need
    // one to exist.
    filter.serial = run.serials.value(0);
    const auto entries = database->entries(filter, &error);
    if (!entries)
        return fail(err, ToolRun::NoConnection, error);
    // CSV wins if both formats are asked for.
    if (run.csv) {
        out << record::to_csv(*entries);
    } else if (run.json) {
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

int deliver(ProductionRecord &production, QTextStream &out, QTextStream &err)
{
    const ProductionRecord::Delivery delivery = production.deliver_pending();
    // The counts are printed before the error is looked at, because a delivery can succeed in
    // part: some entries may be through although the exit code reports a failure.
    out << QStringLiteral("%1 delivered, %2 still kept locally\n")
               .arg(delivery.delivered)
               .arg(delivery.still_pending);
    out.flush();
    if (!delivery.error.isEmpty())
        return fail(err, ToolRun::NoConnection, delivery.error);
    return ToolRun::Succeeded;
}

// Everything the user typed is checked before the database is opened, so a usage error is reported
// even when the database is out of reach. The address must be set in the invocation, as it is
// dereferenced without a test.
int add_scheme(ProductionRecord &production, const cli::Invocation &run, QTextStream &out,
               QTextStream &err)
{
    record::SerialScheme scheme;
    scheme.name = run.scheme_name;
    scheme.address = *run.address;
    scheme.size = run.scheme_size;
    const auto form = record::form_from_name(run.scheme_form);
    if (!form)
        return fail(
            err, ToolRun::UsageOrFileError,
            QStringLiteral("--form takes le, be, dec or hex, not \"%1\"").arg(run.scheme_form));
    scheme.form = *form;
    const auto start = record::parse_serial_value(run.scheme_start);
    const auto step = record::parse_serial_value(run.scheme_step);
    if (!start || !step)
        return fail(err, ToolRun::UsageOrFileError,
                    QStringLiteral("--start and --step take numbers (decimal or 0x-hex)"));
    scheme.start = *start;
    scheme.step = *step;
    if (!run.scheme_values.isEmpty()) {
        QFile file(run.scheme_values);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(
                err, ToolRun::UsageOrFileError,
                QStringLiteral("cannot read %1: %2").arg(run.scheme_values, file.errorString()));
        // One value a line, in file order. Blank lines are skipped, so a trailing newline adds no
        // empty value, and spaces around a value are dropped. Repeated values are kept at this
        // point.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                scheme.values.append(line.trimmed());
        if (scheme.values.isEmpty())
            return fail(err, ToolRun::UsageOrFileError,
                        QStringLiteral("no values in ") + run.scheme_values);
    }
    // Runs last among the checks because it judges the whole scheme, including the values read
    // from the file. An empty refusal means the scheme is acceptable.
    if (const QString refusal = record::scheme_refusal(scheme); !refusal.isEmpty())
        return fail(err, ToolRun::UsageOrFileError, refusal);
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    // The database was opened by now, so a refusal here counts as a failed command and not as a
    // missing connection.
    if (!database->add_scheme(scheme, &error))
        return fail(err, ToolRun::Failed, error);
    out << record::describe(scheme) << '\n';
    out.flush();
    return ToolRun::Succeeded;
}

int list_schemes(ProductionRecord &production, QTextStream &out, QTextStream &err)
{
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    const auto schemes = database->schemes(&error);
    if (!schemes)
        return fail(err, ToolRun::NoConnection, error);
    // With no schemes defined, nothing is printed and the command still succeeds.
    for (const record::SerialScheme &scheme : *schemes)
        out << record::describe(scheme) << '\n';
    out.flush();
    return ToolRun::Succeeded;
}

} // namespace

int run(const cli::Invocation &invocation, QTextStream &out, QTextStream &err)
{
    // Lives on the stack for the whole command, so the database pointers the helpers get from it
    // are used only while it exists.
    ProductionRecord production(
        record::resolve_config(invocation.record_url, invocation.station, settings_file_path()));
    if (!production.config_error().isEmpty())
        return fail(err, ToolRun::UsageOrFileError, production.config_error());
    // Any serials action other than "add" lists the schemes, and any command other than serials is
    // treated as a record command.
    if (invocation.command == cli::Command::Serials)
        return invocation.serials_action == QLatin1String("add")
                   ? add_scheme(production, invocation, out, err)
                   : list_schemes(production, out, err);
    return invocation.deliver ? deliver(production, out, err)
                              : show(production, invocation, out, err);
}

} // namespace record_commands
