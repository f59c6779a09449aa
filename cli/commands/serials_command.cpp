// qzvade serials add NAME ... | list: serial-number schemes defined in the record, or listed.
// No server.
#include "cli/command_line.h"
#include "cli/commands/record_access.h"
#include "cli/tool_run.h"
#include "record/serial_scheme.h"

#include <QFile>

namespace cli::commands {
namespace {

using record::ProductionRecord;

// Checks everything that can be checked without the database before opening it, so a mistyped
// option is reported even when the record cannot be reached. The exit code tells the cases apart:
// UsageOrFileError for bad input, NoConnection when the record does not open, Failed when the
// database does not add the scheme.
int add_scheme(ProductionRecord &production, const Invocation &run, QTextStream &out,
               QTextStream &err)
{
    record::SerialScheme scheme;
    scheme.name = run.scheme_name;
    // Dereferenced without a test because read_serials() refuses an "add" that has no valid
    // address.
    scheme.address = *run.address;
    scheme.size = run.scheme_size;
    // Form, start and step arrive as text and are parsed here. Options that were not given leave
    // the Invocation's defaults in place, and those pass through the same parsing.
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
        // Keeps the file's order and strips blanks around each value, so "A100", an empty line and
        // " A101 " give the two values A100 and A101. The empty piece after a final newline is
        // dropped in the same way. Repeated values are not filtered out here.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                scheme.values.append(line.trimmed());
        // Without this test, a file of blank lines would yield the same empty list as a scheme
        // defined without --values.
        if (scheme.values.isEmpty())
            return fail(err, ToolRun::UsageOrFileError,
                        QStringLiteral("no values in ") + run.scheme_values);
    }
    // Called once the scheme is complete, so that the check sees the values from the file as well
    // as the address, size and form.
    if (const QString refusal = record::scheme_refusal(scheme); !refusal.isEmpty())
        return fail(err, ToolRun::UsageOrFileError, refusal);
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    if (!database->add_scheme(scheme, &error))
        return fail(err, ToolRun::Failed, error);
    // Printed only after the database has accepted the scheme.
    out << record::describe(scheme) << '\n';
    out.flush();
    return ToolRun::Succeeded;
}

// An empty list of schemes is no error: nothing is printed and the command succeeds.
int list_schemes(ProductionRecord &production, QTextStream &out, QTextStream &err)
{
    QString error;
    record::Database *database = production.primary(&error);
    if (!database)
        return fail(err, ToolRun::NoConnection, error);
    const auto schemes = database->schemes(&error);
    if (!schemes)
        return fail(err, ToolRun::NoConnection, error);
    for (const record::SerialScheme &scheme : *schemes)
        out << record::describe(scheme) << '\n';
    out.flush();
    return ToolRun::Succeeded;
}

// Shared by the command's row and by the usage message in read_serials(), so the two cannot drift
// apart.
const char serials_synopsis[] =
    "add NAME --address ADDR [--size N] [--form le|be|dec|hex] [--start N] [--step N] "
    "[--values FILE] | list";

// Returns the refusal, or an empty string when the arguments are accepted. It stores the scheme's
// form, start and step unparsed; add_scheme() judges them later.
QString read_serials(const QCommandLineParser &parser, const QStringList &arguments,
                     Invocation &run)
{
    // at(0) relies on the row's min_arguments of 1.
    run.serials_action = arguments.at(0);
    if (run.serials_action == QLatin1String("list")) {
        if (arguments.size() != 1)
            return QStringLiteral("usage: qzvade serials list");
        return QString();
    }
    // Catches an unknown action as well as "add" with a missing name. After this line the action
    // is known to be "add" with exactly two arguments.
    if (run.serials_action != QLatin1String("add") || arguments.size() != 2)
        return QStringLiteral("usage: qzvade [OPTIONS] serials %1")
            .arg(QLatin1String(serials_synopsis));
    run.scheme_name = arguments.at(1);
    if (!parser.isSet(QStringLiteral("address")))
        return QStringLiteral("serials add needs --address ADDR");
    run.address = parse_number(parser.value(QStringLiteral("address")));
    if (!run.address)
        return QStringLiteral("--address takes a number, not \"%1\"")
            .arg(parser.value(QStringLiteral("address")));
    if (parser.isSet(QStringLiteral("size"))) {
        const auto size = parse_number(parser.value(QStringLiteral("size")));
        // The range is tested on the parsed number, before it is narrowed to int: 0 and 17 are
        // refused, 1 and 16 pass.
        if (!size || *size < 1 || *size > 16)
            return QStringLiteral("--size takes 1 to 16 bytes");
        run.scheme_size = int(*size);
    }
    if (parser.isSet(QStringLiteral("form")))
        run.scheme_form = parser.value(QStringLiteral("form"));
    if (parser.isSet(QStringLiteral("start")))
        run.scheme_start = parser.value(QStringLiteral("start"));
    if (parser.isSet(QStringLiteral("step")))
        run.scheme_step = parser.value(QStringLiteral("step"));
    run.scheme_values = parser.value(QStringLiteral("values"));
    // Asks the parser whether the options were given, because run.scheme_start and run.scheme_step
    // may hold defaults that the user never typed.
    if (!run.scheme_values.isEmpty() &&
        (parser.isSet(QStringLiteral("start")) || parser.isSet(QStringLiteral("step"))))
        return QStringLiteral("--values excludes --start and --step");
    return QString();
}

int run_serials(const Invocation &run, QTextStream &out, QTextStream &err)
{
    std::unique_ptr<ProductionRecord> production = open_record(run, err);
    if (!production)
        return ToolRun::UsageOrFileError;
    // read_serials() lets only "add" and "list" through, so whatever is not "add" here is "list".
    return run.serials_action == QLatin1String("add") ? add_scheme(*production, run, out, err)
                                                      : list_schemes(*production, out, err);
}

} // namespace

CommandRow serials_command()
{
    CommandRow row;
    row.name = "serials";
    row.synopsis = serials_synopsis;
    row.summary = "Define a serial-number scheme in the record, or list them.";
    // One argument for "list", two for "add NAME"; read_serials() checks which count goes with
    // which action.
    row.min_arguments = 1;
    row.max_arguments = 2;
    row.options = {
        {QStringLiteral("address"), QStringLiteral("Where the serial number lies in flash."),
         QStringLiteral("ADDR")},
        {QStringLiteral("size"), QStringLiteral("Bytes of the serial number in flash (1-16)."),
         QStringLiteral("N")},
        {QStringLiteral("form"),
         QStringLiteral("le, be (binary) or dec, hex (ASCII digits filling the size)."),
         QStringLiteral("FORM")},
        {QStringLiteral("start"), QStringLiteral("The first serial number."), QStringLiteral("N")},
        {QStringLiteral("step"), QStringLiteral("What each serial number adds."),
         QStringLiteral("N")},
        {QStringLiteral("values"),
         QStringLiteral("A file with the serial numbers to give, one per line."),
         QStringLiteral("FILE")}};
    row.read = read_serials;
    row.probes = ProbeChoice::None;
    row.without_server = run_serials;
    return row;
}

} // namespace cli::commands
