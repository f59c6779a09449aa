/*
 * Turns the arguments of qzvade into a ParseResult: a text to show, a usage error or an Invocation
 * to run. Commands, their argument limits and their own options come from command_table(), and the
 * help is built from the same rows. One parser is given the options of all commands at once, so
 * whether an option fits the command is checked after parsing. The checks run in a fixed order and
 * the first refusal ends them; the helpers named "refusal" return an empty string when nothing is
 * wrong.
 */
#include "cli/command_line.h"

#include "cli/help_formats.h"

#include "memory/device_memory_rules.h"
#include "server/files_in_force.h"
#include "settings/debugger_settings.h"
#include "settings/probe_settings.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace cli {
namespace {

const QString usage_line = QStringLiteral("usage: qzvade [OPTIONS] COMMAND [ARGUMENTS]");

} // namespace

// Options every command takes, with their value names; the command table adds its own.
QList<QCommandLineOption> common_options()
{
    // Where an option has a short and a long name, the long one must stand last: the code below
    // takes names().last() as the long name.
    return {
        {QStringLiteral("driver"), QStringLiteral("Debug adapter: cmsis-dap or jlink."),
         QStringLiteral("NAME")},
        {QStringLiteral("speed"), QStringLiteral("SWD clock in kHz."), QStringLiteral("KHZ")},
        {QStringLiteral("connect"),
         QStringLiteral("normal, or under-reset: hold the target's reset line while connecting "
                        "(firmware that turns the debug pins off or sleeps)."),
         QStringLiteral("HOW")},
        {QStringLiteral("port"), QStringLiteral("Command port of the debug server (4444)."),
         QStringLiteral("N")},
        {QStringLiteral("server"), QStringLiteral("The debug server to start."),
         QStringLiteral("PATH")},
        {QStringLiteral("remote"),
         QStringLiteral("A debug server already running on another machine, reached at its "
                        "telnet port; none is started or ended here."),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("serial"),
         QStringLiteral("The probe with this serial number; given several times, all of them "
                        "at once (ports counting up from --port)."),
         QStringLiteral("S")},
        {QStringLiteral("all-probes"),
         QStringLiteral("Every probe attached, at once (ports counting up from --port).")},
        {{QStringLiteral("q"), QStringLiteral("quiet")},
         QStringLiteral("No progress, log or summary lines; errors only.")},
        {QStringLiteral("json"), QStringLiteral("One JSON object with the outcome on stdout.")},
        {QStringLiteral("record"),
         QStringLiteral("The production record: postgresql://user@host:port/db or an SQLite "
                        "file (else QZ_RECORD, the settings file, or the user's data folder)."),
         QStringLiteral("URL")},
        {QStringLiteral("station"),
         QStringLiteral("This station's name in the record (else the host name)."),
         QStringLiteral("NAME")},
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This help.")},
        {{QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("The version.")},
        {QStringLiteral("verbose"),
         QStringLiteral("With --version: which settings file and config.tcl are in force, and "
                        "why.")},
    };
}

QList<QCommandLineOption> command_options()
{
    // Several commands take an option of one name: the parser knows it once.
    QList<QCommandLineOption> options;
    // The parser refuses a name it already has, so the first row with a name supplies its
    // definition. Rows that share an option must therefore agree on whether it takes a value.
    QStringList names;
    for (const CommandRow &row : command_table())
        for (const QCommandLineOption &option : row.options)
            if (!names.contains(option.names().last())) {
                names.append(option.names().last());
                options.append(option);
            }
    return options;
}

// Long names only, the same key by which command_options() drops duplicates, so the two can be
// compared.
QStringList CommandRow::option_names() const
{
    QStringList names;
    for (const QCommandLineOption &option : options)
        names.append(option.names().last());
    return names;
}

namespace {

// "  --address ADDR            What it does." for each option.
QString option_lines(const QList<QCommandLineOption> &options)
{
    QString text;
    for (const QCommandLineOption &option : options) {
        QStringList names;
        // One dash for a one-letter name, two for a longer one: "q" and "quiet" become "-q,
        // --quiet".
        for (const QString &name : option.names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QLatin1Char(' ') + option.valueName();
        // The negative width pads on the right to 26 columns, so the descriptions line up. A
        // longer left side is not cut; it pushes its description to the right.
        text += QStringLiteral("  %1  %2\n").arg(left, -26).arg(option.description());
    }
    return text;
}

QString help_text()
{
    QString text = usage_line + QStringLiteral("\n\nProgram, verify, erase and inspect the "
                                               "qz32f030 through the debug server.\n\n"
                                               "Commands:\n");
    for (const CommandRow &row : command_table())
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(QLatin1String(row.name), QLatin1String(row.synopsis),
                         QLatin1String(row.summary));
    // Only the common options are listed here; a command's own appear in command_help().
    text += QStringLiteral("\nOptions:\n") + option_lines(common_options());
    text += QStringLiteral("\nqzvade help COMMAND tells more of one command.\n");
    text += QStringLiteral("\nExit codes: ") + exit_codes_text() + QLatin1Char('\n');
    return text;
}

// The pointer goes into the table itself and is kept in Invocation::row, so the table must outlive
// the invocation. Names are compared exactly, case included; an unknown one gives null.
const CommandRow *find_command(const QString &name)
{
    for (const CommandRow &row : command_table())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// What is wrong with the probes a command line names, if anything.
QString probe_choice_refusal(const Invocation &run)
{
    // Needs row, command_name, port, serials and all_probes filled in. What the command allows is
    // checked first, then the two options against each other, then each serial number.
    if (run.row->probes == ProbeChoice::None && (run.all_probes || !run.serials.isEmpty()))
        return QStringLiteral("\"%1\" takes neither --serial nor --all-probes")
            .arg(run.command_name);
    if (run.row->probes == ProbeChoice::One && (run.all_probes || run.serials.size() > 1))
        return QStringLiteral("\"%1\" takes one --serial and no --all-probes")
            .arg(run.command_name);
    if (run.all_probes && !run.serials.isEmpty())
        return QStringLiteral("--all-probes and --serial exclude each other");
    for (int i = 0; i < run.serials.size(); ++i) {
        const QString &serial = run.serials.at(i);
        if (!is_plain_serial(serial))
            return QStringLiteral("--serial takes a probe's serial number (letters, digits, "
                                  "\".\", \"_\", \":\", \"+\", \"-\"), not \"%1\"")
                .arg(serial);
        // Searches only behind the current entry, so a match is at index 1 or higher and no match
        // gives -1.
        if (run.serials.indexOf(serial, i + 1) > 0)
            return QStringLiteral("--serial %1 is given twice").arg(serial);
    }
    // Each serial takes one port, counting up from --port: 65534 has room for two probes, while a
    // third would need 65536. With no serial given one port is counted, as the number of attached
    // probes is not known here.
    if (quint32(run.port) + quint32(qMax(run.serials.size(), 1)) - 1 > 65535)
        return QStringLiteral("--port leaves no room for a port per probe");
    return QString();
}

// A server elsewhere has its own adapter, clock, probe and ports: the options that choose
// those for a server started here do not go with --remote.
QString remote_refusal(const QCommandLineParser &parser)
{
    // Asks whether the option was given, not what its value is, so --port 4444 is refused beside
    // --remote although it names the usual port. The first one in this list is the one reported.
    for (const char *local :
         {"server", "driver", "speed", "connect", "port", "serial", "all-probes"})
        if (parser.isSet(QLatin1String(local)))
            return QStringLiteral("--%1 applies to a debug server started here, not to one "
                                  "reached with --remote")
                .arg(QLatin1String(local));
    return QString();
}

// What is wrong with the number of arguments a command was given, then how it is used.
QString argument_count_error(const CommandRow &row, const QStringList &given)
{
    // Called only when the count is outside the row's limits. A command with a maximum of zero can
    // then only have been given too many, which is why that case is settled first.
    const QString name = QLatin1String(row.name);
    const QString usage =
        QStringLiteral("usage: qzvade [OPTIONS] %1 %2").arg(name, QLatin1String(row.synopsis));
    if (row.max_arguments == 0)
        return QStringLiteral("%1 takes no argument (\"%2\" given)")
            .arg(name, given.join(QLatin1Char(' ')));
    if (given.size() > row.max_arguments)
        return QStringLiteral("%1 takes %2 argument%3, not %4; %5")
            .arg(name)
            .arg(row.max_arguments)
            .arg(row.max_arguments == 1 ? QString() : QStringLiteral("s"))
            .arg(given.size())
            .arg(usage);
    // The synopsis names the arguments first, in capitals.
    QStringList missing;
    // Words are matched to arguments by position, so the order of the synopsis matters. With the
    // synopsis "ADDR SIZE" and one argument given, the loop starts at word 1 and reports "needs
    // SIZE".
    const QStringList words = QString::fromLatin1(row.synopsis).split(QLatin1Char(' '));
    for (int i = given.size(); i < row.min_arguments && i < words.size(); ++i)
        missing.append(words.at(i));
    return QStringLiteral("%1 needs %2; %3")
        .arg(name, missing.join(QStringLiteral(" and ")), usage);
}

ParseResult usage_error(const QString &message)
{
    // The invocation in the result stays at its defaults; only the text has meaning.
    ParseResult result;
    result.kind = ParseResult::UsageError;
    result.text = message;
    return result;
}

} // namespace

bool Invocation::recorded() const
{
    // False without a row, or when the row has no rule for recording; otherwise the rule decides
    // from the whole invocation.
    return row && row->recorded && row->recorded(*this);
}

QString command_help(const CommandRow &row)
{
    QString text =
        QStringLiteral("usage: qzvade [OPTIONS] %1 %2\n\n%3\n")
            .arg(QLatin1String(row.name), QLatin1String(row.synopsis), QLatin1String(row.summary));
    // A command without options of its own gets no heading for them.
    if (!row.options.isEmpty())
        text += QStringLiteral("\nOptions of %1:\n").arg(QLatin1String(row.name)) +
                option_lines(row.options);
    text += QStringLiteral("\nThe options of every command: qzvade --help.\n");
    return text;
}

QString exit_codes_text()
{
    return QStringLiteral("0 succeeded, 1 the operation failed, 2 usage or file error, 3 could "
                          "not connect, 4 connection lost, 5 the operation succeeded but its "
                          "record could not be written, 130 interrupted.");
}

std::optional<quint32> parse_number(const QString &text)
{
    // Trimmed and lowered first, so blanks around the number and capitals in it make no
    // difference. An empty optional marks text that is no number and keeps it apart from a valid
    // 0.
    quint32 value = 0;
    if (!device_memory::parse_read_field(text.trimmed().toLower(), &value))
        return std::nullopt;
    return value;
}

ParseResult parse_command_line(const QStringList &arguments)
{
    // The manual page and the shell completion, made from the same table as the help.
    if (arguments.size() == 2 && (arguments.at(1) == QLatin1String("--man") ||
                                  arguments.at(1) == QLatin1String("--bash-completion"))) {
        // Taken only as the sole argument, before the parser is set up. The result has the kind
        // Help, like the help texts.
        ParseResult generated;
        generated.kind = ParseResult::Help;
        generated.text = arguments.at(1) == QLatin1String("--man")
                             ? help_formats::man_page()
                             : help_formats::bash_completion();
        return generated;
    }
    QCommandLineParser parser;
    // "-json" is read as --json, not as the four short options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options may also follow the command and its arguments, as in "qzvade COMMAND --json".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(common_options());
    parser.addOptions(command_options());
    // parse() hands errors back, while process() would print them and end the program; here they
    // must become a ParseResult.
    if (!parser.parse(arguments)) {
        // "-4" reads as an option; it is a negative number where a positive one belongs.
        static const QRegularExpression negative(QStringLiteral("^-[0-9]"));
        // The parse has failed already; this only picks a clearer message. The first entry is the
        // program's name and is skipped.
        for (const QString &argument : arguments.mid(1))
            if (negative.match(argument).hasMatch())
                return usage_error(
                    QStringLiteral("\"%1\" is no option; ADDR and SIZE must be positive "
                                   "numbers, --port and --speed too")
                        .arg(argument));
        return usage_error(parser.errorText());
    }

    // "qzvade --help", "qzvade help COMMAND" and "qzvade COMMAND --help".
    QStringList positional = parser.positionalArguments();
    // Help comes before the argument count is checked, so "qzvade COMMAND --help" works without
    // the arguments the command needs.
    const bool help_command = !positional.isEmpty() && positional.first() == QLatin1String("help");
    if (parser.isSet(QStringLiteral("help")) || help_command) {
        // Without the word "help", the first positional is the command's name in both forms.
        if (help_command)
            positional.removeFirst();
        ParseResult help;
        help.kind = ParseResult::Help;
        if (positional.isEmpty()) {
            help.text = help_text();
            return help;
        }
        const CommandRow *row = find_command(positional.first());
        if (!row)
            return usage_error(QStringLiteral("unknown command \"%1\"").arg(positional.first()));
        // Extra words are refused only after "help COMMAND"; with --help the command's arguments
        // may stay on the line and are ignored.
        if (help_command && positional.size() > 1)
            return usage_error(QStringLiteral("usage: qzvade help [COMMAND]"));
        help.text = command_help(*row);
        return help;
    }
    // Comes after help, so --help wins when both are given, and before the command is looked up,
    // so --version needs none.
    if (parser.isSet(QStringLiteral("version"))) {
        ParseResult version;
        version.kind = ParseResult::Version;
        version.text = QStringLiteral("qzvade " QZ_VERSION "\n");
        if (parser.isSet(QStringLiteral("verbose")))
            version.text += files_in_force::lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
        return version;
    }
    // Reached only without --version, where --verbose would have no effect.
    if (parser.isSet(QStringLiteral("verbose")))
        return usage_error(QStringLiteral("--verbose goes with --version"));

    if (positional.isEmpty())
        return usage_error(QStringLiteral("no command given; see qzvade --help"));
    // Taken off the list, so that the count below and the row's own reader see nothing but the
    // command's arguments.
    const QString name = positional.takeFirst();
    const CommandRow *row = find_command(name);
    if (!row)
        return usage_error(QStringLiteral("unknown command \"%1\"").arg(name));
    if (positional.size() < row->min_arguments || positional.size() > row->max_arguments)
        return usage_error(argument_count_error(*row, positional));
    // The parser accepts any command's option with any command; this is where one that belongs to
    // another command is caught.
    for (const QCommandLineOption &option : command_options()) {
        const QString long_name = option.names().last();
        if (parser.isSet(long_name) && !row->option_names().contains(long_name))
            return usage_error(
                QStringLiteral("--%1 does not apply to \"%2\"").arg(long_name, name));
    }

    Invocation run;
    run.row = row;
    run.command_name = name;
    run.quiet = parser.isSet(QStringLiteral("quiet"));
    run.json = parser.isSet(QStringLiteral("json"));
    // An empty string when --server was not given.
    run.server = parser.value(QStringLiteral("server"));
    if (parser.isSet(QStringLiteral("driver"))) {
        const QString driver = parser.value(QStringLiteral("driver"));
        if (!driver_items().contains(driver))
            return usage_error(
                QStringLiteral("--driver takes cmsis-dap or jlink, not \"%1\"").arg(driver));
        run.driver = driver;
    }
    if (parser.isSet(QStringLiteral("speed"))) {
        // One to six digits without a leading zero: "1000" passes, while "0", "0100" and "1000000"
        // do not.
        static const QRegularExpression khz(QStringLiteral("^[1-9][0-9]{0,5}$"));
        const QString speed = parser.value(QStringLiteral("speed"));
        if (!khz.match(speed).hasMatch())
            return usage_error(
                QStringLiteral("--speed takes kHz from 1 to 999999, not \"%1\"").arg(speed));
        run.speed = speed;
    }
    if (parser.isSet(QStringLiteral("connect"))) {
        const QString connect = parser.value(QStringLiteral("connect"));
        if (!connect_items().contains(connect))
            return usage_error(
                QStringLiteral("--connect takes normal or under-reset, not \"%1\"").arg(connect));
        run.connect = connect;
    }
    if (parser.isSet(QStringLiteral("port"))) {
        const auto port = parse_number(parser.value(QStringLiteral("port")));
        // The range is checked on the 32-bit value, before it is narrowed: 65537 would otherwise
        // turn into port 1.
        if (!port || *port == 0 || *port > 65535)
            return usage_error(QStringLiteral("--port takes a port number from 1 to 65535"));
        run.port = quint16(*port);
    }

    if (parser.isSet(QStringLiteral("record")))
        run.record_url = parser.value(QStringLiteral("record"));
    if (parser.isSet(QStringLiteral("station"))) {
        // Trimmed before the length is checked, so a name of blanks alone counts as empty and is
        // refused.
        run.station = parser.value(QStringLiteral("station")).trimmed();
        if (run.station->isEmpty() || run.station->size() > 128)
            return usage_error(QStringLiteral("--station takes a name of 1 to 128 characters"));
    }
    if (parser.isSet(QStringLiteral("remote"))) {
        QString why;
        // The reason for a refusal comes back through `why` and is added to the message.
        run.remote = parse_remote_server(parser.value(QStringLiteral("remote")), &why);
        if (!run.remote)
            return usage_error(QStringLiteral("--remote takes HOST:PORT: ") + why);
        if (const QString refusal = remote_refusal(parser); !refusal.isEmpty())
            return usage_error(refusal);
    }
    // Read after --port, because the check of the probes counts its ports up from run.port.
    run.serials = parser.values(QStringLiteral("serial"));
    run.all_probes = parser.isSet(QStringLiteral("all-probes"));
    if (const QString refusal = probe_choice_refusal(run); !refusal.isEmpty())
        return usage_error(refusal);

    // The command's own reader runs last, when the common options are already in `run`. A text it
    // returns is a refusal; a row without a reader needs no further reading.
    if (row->read)
        if (const QString refusal = row->read(parser, positional, run); !refusal.isEmpty())
            return usage_error(refusal);

    ParseResult result;
    result.kind = ParseResult::Run;
    result.invocation = run;
    return result;
}

} // namespace cli
