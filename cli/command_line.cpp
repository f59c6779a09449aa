#include "cli/command_line.h"

#include "cli/help_formats.h"
#include "cli/option_settings.h"

#include "memory/device_memory_rules.h"
#include "memory/flash_commands.h"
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
    return {
        {QStringLiteral("driver"), QStringLiteral("Debug adapter: cmsis-dap or jlink."),
         QStringLiteral("NAME")},
        {QStringLiteral("speed"), QStringLiteral("SWD clock in kHz."), QStringLiteral("KHZ")},
        {QStringLiteral("port"), QStringLiteral("Command port of the debug server (4444)."),
         QStringLiteral("N")},
        {QStringLiteral("server"), QStringLiteral("The debug server to start."),
         QStringLiteral("PATH")},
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
    };
}

QList<QCommandLineOption> command_options()
{
    return {
        {QStringLiteral("address"), QStringLiteral("Load address of a .bin image."),
         QStringLiteral("ADDR")},
        {QStringLiteral("no-verify"), QStringLiteral("Program without verifying.")},
        {QStringLiteral("no-reset"), QStringLiteral("Leave the core halted after programming.")},
        {QStringLiteral("skip-unchanged"),
         QStringLiteral("Write nothing when the chip's checksums show it holds the image.")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("Write the bytes read to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("set"), QStringLiteral("Change an option-byte field."),
         QStringLiteral("FIELD=VALUE")},
        {QStringLiteral("allow-protect"), QStringLiteral("Allow raising RDP to level 1.")},
        {QStringLiteral("allow-erase-all"),
         QStringLiteral("Allow RDP level 1 to 0, which erases the flash.")},
        {QStringLiteral("halt"), QStringLiteral("Stop at the reset vector.")},
        {QStringLiteral("serial-scheme"),
         QStringLiteral("Write the scheme's next serial number into the device."),
         QStringLiteral("NAME")},
        {QStringLiteral("since"), QStringLiteral("Records from this UTC time on."),
         QStringLiteral("TIME")},
        {QStringLiteral("csv"), QStringLiteral("The records as CSV.")},
        {QStringLiteral("deliver"),
         QStringLiteral("Send the records kept locally to the shared record.")},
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
         QStringLiteral("FILE")},
        {QStringLiteral("count"), QStringLiteral("Boards to program before stopping."),
         QStringLiteral("N")},
        {QStringLiteral("options-after"),
         QStringLiteral("Option bytes (FIELD=VALUE lines) written after each good verify."),
         QStringLiteral("FILE")},
    };
}

namespace {

// "  --address ADDR            What it does." for each option.
QString option_lines(const QList<QCommandLineOption> &options)
{
    QString text;
    for (const QCommandLineOption &option : options) {
        QStringList names;
        for (const QString &name : option.names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QLatin1Char(' ') + option.valueName();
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
    text += QStringLiteral("\nOptions:\n") + option_lines(common_options());
    text += QStringLiteral("\nqzvade help COMMAND tells more of one command.\n");
    text += QStringLiteral("\nExit codes: ") + exit_codes_text() + QLatin1Char('\n');
    return text;
}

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
    if ((run.command == Command::Probes || run.command == Command::Serials) &&
        (run.all_probes || !run.serials.isEmpty()))
        return QStringLiteral("\"%1\" takes neither --serial nor --all-probes")
            .arg(run.command_name);
    if (run.command == Command::Record && (run.all_probes || run.serials.size() > 1))
        return QStringLiteral("\"record\" takes one --serial and no --all-probes");
    if (run.all_probes && !run.serials.isEmpty())
        return QStringLiteral("--all-probes and --serial exclude each other");
    for (int i = 0; i < run.serials.size(); ++i) {
        const QString &serial = run.serials.at(i);
        if (!is_plain_serial(serial))
            return QStringLiteral("--serial takes a probe's serial number (letters, digits, "
                                  "\".\", \"_\", \":\", \"+\", \"-\"), not \"%1\"")
                .arg(serial);
        if (run.serials.indexOf(serial, i + 1) > 0)
            return QStringLiteral("--serial %1 is given twice").arg(serial);
    }
    if (quint32(run.port) + quint32(qMax(run.serials.size(), 1)) - 1 > 65535)
        return QStringLiteral("--port leaves no room for a port per probe");
    return QString();
}

// What is wrong with the number of arguments a command was given, then how it is used.
QString argument_count_error(const CommandRow &row, const QStringList &given)
{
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
    const QStringList words = QString::fromLatin1(row.synopsis).split(QLatin1Char(' '));
    for (int i = given.size(); i < row.min_arguments && i < words.size(); ++i)
        missing.append(words.at(i));
    return QStringLiteral("%1 needs %2; %3")
        .arg(name, missing.join(QStringLiteral(" and ")), usage);
}

ParseResult usage_error(const QString &message)
{
    ParseResult result;
    result.kind = ParseResult::UsageError;
    result.text = message;
    return result;
}

} // namespace

bool Invocation::recorded() const
{
    return command == Command::Program || command == Command::Verify || command == Command::Erase ||
           command == Command::Auto || (command == Command::Options && !settings.isEmpty());
}

namespace {

// The image's --address, for the commands that write an image; a refusal when it is no number
// or the image carries its own addresses (the server would add this one to them).
QString take_image_address(const QCommandLineParser &parser, Invocation &run)
{
    if (!parser.isSet(QStringLiteral("address")))
        return QString();
    run.address = parse_number(parser.value(QStringLiteral("address")));
    if (!run.address)
        return QStringLiteral("--address takes a number, not \"%1\"")
            .arg(parser.value(QStringLiteral("address")));
    if (!flash_commands::is_raw_binary_image(run.file))
        return QStringLiteral("--address applies to .bin images only");
    return QString();
}

QString take_serial_scheme(const QCommandLineParser &parser, Invocation &run)
{
    run.serial_scheme = parser.value(QStringLiteral("serial-scheme"));
    if (parser.isSet(QStringLiteral("serial-scheme")) && run.serial_scheme.isEmpty())
        return QStringLiteral("--serial-scheme takes a scheme's name");
    return QString();
}

QString read_image_command(const QCommandLineParser &parser, const QStringList &arguments,
                           Invocation &run)
{
    run.file = arguments.at(0);
    if (const QString refusal = take_image_address(parser, run); !refusal.isEmpty())
        return refusal;
    run.verify = !parser.isSet(QStringLiteral("no-verify"));
    run.reset = !parser.isSet(QStringLiteral("no-reset"));
    run.skip_unchanged = parser.isSet(QStringLiteral("skip-unchanged"));
    return take_serial_scheme(parser, run);
}

QString read_auto(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    run.file = arguments.at(0);
    if (const QString refusal = take_image_address(parser, run); !refusal.isEmpty())
        return refusal;
    if (parser.isSet(QStringLiteral("count"))) {
        const auto count = parse_number(parser.value(QStringLiteral("count")));
        if (!count || *count == 0 || *count > 1000000)
            return QStringLiteral("--count takes a number of boards from 1 to 1000000");
        run.count = int(*count);
    }
    run.skip_unchanged = parser.isSet(QStringLiteral("skip-unchanged"));
    if (const QString refusal = take_serial_scheme(parser, run); !refusal.isEmpty())
        return refusal;
    run.options_after = parser.value(QStringLiteral("options-after"));
    run.allow_protect = parser.isSet(QStringLiteral("allow-protect"));
    return QString();
}

QString read_read(const QCommandLineParser &parser, const QStringList &arguments, Invocation &run)
{
    run.address = parse_number(arguments.at(0));
    const auto size = parse_number(arguments.at(1));
    if (!run.address)
        return QStringLiteral("ADDR must be a number, not \"%1\"").arg(arguments.at(0));
    if (!size || *size == 0)
        return QStringLiteral("SIZE must be a positive number, not \"%1\"").arg(arguments.at(1));
    if (quint64(*run.address) + *size > 0x100000000ULL)
        return QStringLiteral("ADDR + SIZE runs past the end of the address space");
    run.size = *size;
    run.output = parser.value(QStringLiteral("output"));
    return QString();
}

QString read_write(const QCommandLineParser &, const QStringList &arguments, Invocation &run)
{
    run.address = parse_number(arguments.at(0));
    if (!run.address)
        return QStringLiteral("ADDR must be a number, not \"%1\"").arg(arguments.at(0));
    run.file = arguments.at(1);
    return QString();
}

QString read_options(const QCommandLineParser &parser, const QStringList &, Invocation &run)
{
    run.settings = parser.values(QStringLiteral("set"));
    for (const QString &setting : std::as_const(run.settings)) {
        QString error;
        if (!option_settings::parse(setting, &error))
            return error;
    }
    run.allow_protect = parser.isSet(QStringLiteral("allow-protect"));
    run.allow_erase_all = parser.isSet(QStringLiteral("allow-erase-all"));
    return QString();
}

QString read_reset(const QCommandLineParser &parser, const QStringList &, Invocation &run)
{
    run.halt = parser.isSet(QStringLiteral("halt"));
    return QString();
}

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
        if (run.since.timeSpec() == Qt::LocalTime)
            run.since.setTimeSpec(Qt::UTC);
    }
    run.csv = parser.isSet(QStringLiteral("csv"));
    run.deliver = parser.isSet(QStringLiteral("deliver"));
    if (run.csv && run.json)
        return QStringLiteral("--csv and --json exclude each other");
    if (run.deliver && (run.csv || run.since.isValid() || !run.serials.isEmpty()))
        return QStringLiteral("--deliver takes no filter and no --csv");
    return QString();
}

const char serials_synopsis[] =
    "add NAME --address ADDR [--size N] [--form le|be|dec|hex] [--start N] [--step N] "
    "[--values FILE] | list";

QString read_serials(const QCommandLineParser &parser, const QStringList &arguments,
                     Invocation &run)
{
    run.serials_action = arguments.at(0);
    if (run.serials_action == QLatin1String("list")) {
        if (arguments.size() != 1)
            return QStringLiteral("usage: qzvade serials list");
        return QString();
    }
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
    if (!run.scheme_values.isEmpty() &&
        (parser.isSet(QStringLiteral("start")) || parser.isSet(QStringLiteral("step"))))
        return QStringLiteral("--values excludes --start and --step");
    return QString();
}

} // namespace

const QVector<CommandRow> &command_table()
{
    static const QVector<CommandRow> rows{
        {"program",
         Command::Program,
         "FILE [--address ADDR] [--no-verify] [--no-reset] [--skip-unchanged] "
         "[--serial-scheme NAME]",
         "Write an image into flash (.bin at 0x08000000 unless --address; .hex, .elf, .axf "
         "where they say), verify it and let the firmware run; with --serial-scheme, the "
         "scheme's next serial number goes into the device with it.",
         1,
         1,
         {"address", "no-verify", "no-reset", "skip-unchanged", "serial-scheme"},
         read_image_command},
        {"verify",
         Command::Verify,
         "FILE [--address ADDR]",
         "Compare the flash with an image.",
         1,
         1,
         {"address"},
         read_image_command},
        {"erase", Command::Erase, "", "Erase the whole flash.", 0, 0, {}},
        {"read",
         Command::Read,
         "ADDR SIZE [-o FILE]",
         "Read memory: a hex dump on stdout, or the raw bytes into FILE.",
         2,
         2,
         {"output"},
         read_read},
        {"write",
         Command::Write,
         "ADDR FILE",
         "Write the bytes of FILE to memory at ADDR.",
         2,
         2,
         {},
         read_write},
        {"options",
         Command::Options,
         "[--set FIELD=VALUE]... [--allow-protect] [--allow-erase-all]",
         "Show the option bytes, or change named fields of them.",
         0,
         0,
         {"set", "allow-protect", "allow-erase-all"},
         read_options},
        {"probes",
         Command::Probes,
         "",
         "List the debug probes attached over USB: driver, serial, product, USB bus path.",
         0,
         0,
         {}},
        {"record",
         Command::Record,
         "[--since TIME] [--serial S] [--csv | --json] | --deliver",
         "Show the production record, newest first (or deliver the records kept locally).",
         0,
         0,
         {"since", "csv", "deliver"},
         read_record},
        {"serials",
         Command::Serials,
         serials_synopsis,
         "Define a serial-number scheme in the record, or list them.",
         1,
         2,
         {"address", "size", "form", "start", "step", "values"},
         read_serials},
        {"auto",
         Command::Auto,
         "FILE [--count N] [--serial-scheme NAME] [--options-after FILE] [--allow-protect] "
         "[--skip-unchanged] [--address ADDR]",
         "Automatic mode: wait for a board, program and verify it, write option bytes, wait "
         "for its removal, again; Ctrl+C stops between boards, a second Ctrl+C at once.",
         1,
         1,
         {"count", "serial-scheme", "options-after", "allow-protect", "skip-unchanged", "address"},
         read_auto},
        {"halt", Command::Halt, "", "Stop the core.", 0, 0, {}},
        {"resume", Command::Resume, "", "Let the core run.", 0, 0, {}},
        {"reset",
         Command::Reset,
         "[--halt]",
         "Reset the core and let it run, or stop it at the reset vector.",
         0,
         0,
         {"halt"},
         read_reset},
    };
    return rows;
}

QString command_help(const CommandRow &row)
{
    QString text =
        QStringLiteral("usage: qzvade [OPTIONS] %1 %2\n\n%3\n")
            .arg(QLatin1String(row.name), QLatin1String(row.synopsis), QLatin1String(row.summary));
    QList<QCommandLineOption> own;
    for (const QCommandLineOption &option : command_options())
        if (row.options.contains(option.names().last()))
            own.append(option);
    if (!own.isEmpty())
        text +=
            QStringLiteral("\nOptions of %1:\n").arg(QLatin1String(row.name)) + option_lines(own);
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
        ParseResult generated;
        generated.kind = ParseResult::Help;
        generated.text = arguments.at(1) == QLatin1String("--man")
                             ? help_formats::man_page()
                             : help_formats::bash_completion();
        return generated;
    }
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(common_options());
    parser.addOptions(command_options());
    if (!parser.parse(arguments)) {
        // "-4" reads as an option; it is a negative number where a positive one belongs.
        static const QRegularExpression negative(QStringLiteral("^-[0-9]"));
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
    const bool help_command = !positional.isEmpty() && positional.first() == QLatin1String("help");
    if (parser.isSet(QStringLiteral("help")) || help_command) {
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
        if (help_command && positional.size() > 1)
            return usage_error(QStringLiteral("usage: qzvade help [COMMAND]"));
        help.text = command_help(*row);
        return help;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        ParseResult version;
        version.kind = ParseResult::Version;
        version.text = QStringLiteral("qzvade " QZ_VERSION "\n");
        return version;
    }

    if (positional.isEmpty())
        return usage_error(QStringLiteral("no command given; see qzvade --help"));
    const QString name = positional.takeFirst();
    const CommandRow *row = find_command(name);
    if (!row)
        return usage_error(QStringLiteral("unknown command \"%1\"").arg(name));
    if (positional.size() < row->min_arguments || positional.size() > row->max_arguments)
        return usage_error(argument_count_error(*row, positional));
    for (const QCommandLineOption &option : command_options()) {
        const QString long_name = option.names().last();
        if (parser.isSet(long_name) && !row->options.contains(long_name))
            return usage_error(
                QStringLiteral("--%1 does not apply to \"%2\"").arg(long_name, name));
    }

    Invocation run;
    run.command = row->command;
    run.command_name = name;
    run.quiet = parser.isSet(QStringLiteral("quiet"));
    run.json = parser.isSet(QStringLiteral("json"));
    run.server = parser.value(QStringLiteral("server"));
    if (parser.isSet(QStringLiteral("driver"))) {
        const QString driver = parser.value(QStringLiteral("driver"));
        if (!driver_items().contains(driver))
            return usage_error(
                QStringLiteral("--driver takes cmsis-dap or jlink, not \"%1\"").arg(driver));
        run.driver = driver;
    }
    if (parser.isSet(QStringLiteral("speed"))) {
        static const QRegularExpression khz(QStringLiteral("^[1-9][0-9]{0,5}$"));
        const QString speed = parser.value(QStringLiteral("speed"));
        if (!khz.match(speed).hasMatch())
            return usage_error(
                QStringLiteral("--speed takes kHz from 1 to 999999, not \"%1\"").arg(speed));
        run.speed = speed;
    }
    if (parser.isSet(QStringLiteral("port"))) {
        const auto port = parse_number(parser.value(QStringLiteral("port")));
        if (!port || *port == 0 || *port > 65535)
            return usage_error(QStringLiteral("--port takes a port number from 1 to 65535"));
        run.port = quint16(*port);
    }

    if (parser.isSet(QStringLiteral("record")))
        run.record_url = parser.value(QStringLiteral("record"));
    if (parser.isSet(QStringLiteral("station"))) {
        run.station = parser.value(QStringLiteral("station")).trimmed();
        if (run.station->isEmpty() || run.station->size() > 128)
            return usage_error(QStringLiteral("--station takes a name of 1 to 128 characters"));
    }
    run.serials = parser.values(QStringLiteral("serial"));
    run.all_probes = parser.isSet(QStringLiteral("all-probes"));
    if (const QString refusal = probe_choice_refusal(run); !refusal.isEmpty())
        return usage_error(refusal);

    if (row->read)
        if (const QString refusal = row->read(parser, positional, run); !refusal.isEmpty())
            return usage_error(refusal);

    ParseResult result;
    result.kind = ParseResult::Run;
    result.invocation = run;
    return result;
}

} // namespace cli
