// qzvade's rules without a server: the command line, the option-byte fields, the hex dump and
// the progress lines.
#include "cli/command_line.h"
#include "cli/hex_dump.h"
#include "cli/option_settings.h"
#include "cli/progress_display.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test stores each table column as a QVariant, so OptionBytes must be known as a metatype
// before addColumn and QFETCH can carry it. The macro has to stand at global scope, ahead of the
// first use of the type in a column.
Q_DECLARE_METATYPE(OptionBytes)

namespace {

// The parts of an invocation a row checks, as one line.
QString describe(const cli::Invocation &run)
{
    // The order of the tests below is the order of words a row must expect, whatever order the
    // command line had: "--speed 4000 -q erase" reads "erase speed=4000 quiet". Values left at
    // their default add no word, so a field the parser set unexpectedly shows up as an extra word
    // and fails the row.
    QStringList parts{run.command_name};
    if (!run.file.isEmpty())
        parts << "file=" + run.file;
    // The test is whether an address was given, not whether it is nonzero: "read 0 4" yields
    // address=0x0. The hex is printed without padding, so 0x08004000 reads 0x8004000.
    if (run.address)
        parts << QStringLiteral("address=0x%1").arg(*run.address, 0, 16);
    // Zero stands for no size here; the parser refuses "read 0x0 0", so no accepted read is hidden
    // by this.
    if (run.size)
        parts << QStringLiteral("size=%1").arg(run.size);
    if (!run.output.isEmpty())
        parts << "output=" + run.output;
    // Verify and reset are on unless switched off, so it is their absence that gets a word.
    if (!run.verify)
        parts << "no-verify";
    if (!run.reset)
        parts << "no-reset";
    if (run.halt)
        parts << "halt";
    for (const QString &setting : run.settings)
        parts << "set " + setting;
    if (run.allow_protect)
        parts << "allow-protect";
    if (run.allow_erase_all)
        parts << "allow-erase-all";
    if (run.driver)
        parts << "driver=" + *run.driver;
    if (run.speed)
        parts << "speed=" + *run.speed;
    if (run.connect)
        parts << "connect=" + *run.connect;
    // A port of 4444 counts as the default and is left out, even when the line names it.
    if (run.port != 4444)
        parts << QStringLiteral("port=%1").arg(run.port);
    if (!run.server.isEmpty())
        parts << "server=" + run.server;
    if (run.remote)
        parts << "remote=" + run.remote->text();
    for (const QString &serial : run.serials)
        parts << "serial=" + serial;
    if (run.all_probes)
        parts << "all-probes";
    // Asked of the invocation and not read from a field: two serials or --all-probes make a gang,
    // one serial does not.
    if (run.gang())
        parts << "gang";
    if (run.quiet)
        parts << "quiet";
    if (run.json)
        parts << "json";
    if (run.record_url)
        parts << "record=" + *run.record_url;
    if (run.station)
        parts << "station=" + *run.station;
    if (!run.serial_scheme.isEmpty())
        parts << "scheme=" + run.serial_scheme;
    // An invalid date means no --since. For a time in UTC the ISO form ends in Z, which the
    // expected text relies on.
    if (run.since.isValid())
        parts << "since=" + run.since.toString(Qt::ISODate);
    if (run.csv)
        parts << "csv";
    if (run.deliver)
        parts << "deliver";
    if (!run.serials_action.isEmpty())
        parts << run.serials_action + " " + run.scheme_name;
    return parts.join(' ');
}

} // namespace

// Each private slot is a test that Qt Test calls by itself. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row and picks up its values
// with QFETCH. The slots share no members, so they can run alone or in any order.
class TestCliRules : public QObject {
    Q_OBJECT

private slots:
    // Each row is a command line without the program's name, and what must come of it. The line is
    // cut at single spaces with no shell in between, so an argument cannot hold a space, and two
    // spaces in a row would make an empty argument.
    void command_line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // the invocation, or "error: <fragment>"

        QTest::newRow("program with everything")
            << "program fw.bin --address 0x08004000 --no-verify --no-reset"
            << "program file=fw.bin address=0x8004000 no-verify no-reset";
        QTest::newRow("options before the command")
            << "--driver jlink --speed 4000 --connect under-reset --port 5555 --server /s/openocd "
               "-q --json erase"
            << "erase driver=jlink speed=4000 connect=under-reset port=5555 server=/s/openocd "
               "quiet json";
        // Both ways of writing a number meet in one row: 134217728 is 0x8000000 and 0X400 is 1024.
        QTest::newRow("decimal and capital hex")
            << "read 134217728 0X400 -o out.bin"
            << "read address=0x8000000 size=1024 output=out.bin";
        // The command takes the address first and the file second; describe() prints them the
        // other way round.
        QTest::newRow("write") << "write 0x20000000 data.bin"
                               << "write file=data.bin address=0x20000000";
        QTest::newRow("options with settings")
            << "options --set RDP=1 --set WRP=0-3,56-59 --allow-protect"
            << "options set RDP=1 set WRP=0-3,56-59 allow-protect";
        QTest::newRow("reset --halt") << "reset --halt"
                                      << "reset halt";
        QTest::newRow("no command") << "--quiet"
                                    << "error: no command";
        QTest::newRow("unknown command") << "flash x"
                                         << "error: unknown command \"flash\"";
        QTest::newRow("unknown option") << "erase --frob"
                                        << "error: frob";
        QTest::newRow("missing argument") << "read 0x0"
                                          << "error: read needs SIZE; usage: qzvade [OPTIONS] read";
        QTest::newRow("missing arguments") << "write"
                                           << "error: write needs ADDR and FILE";
        QTest::newRow("extra argument") << "erase now"
                                        << "error: erase takes no argument (\"now\" given)";
        QTest::newRow("one argument too many") << "verify a.bin b.bin"
                                               << "error: verify takes 1 argument, not 2";
        QTest::newRow("option of another command") << "verify fw.bin --no-reset"
                                                   << "error: --no-reset does not apply";
        QTest::newRow("size 0") << "read 0x0 0"
                                << "error: SIZE must be a positive number";
        // 0x100000000 is 2 to the power of 32, the first value that no longer fits an address.
        QTest::newRow("address over 32 bits") << "read 0x100000000 1"
                                              << "error: ADDR must be";
        // The address itself is valid, but the second byte would lie at 0x100000000, so address
        // and size have to be checked together.
        QTest::newRow("past the end") << "read 0xffffffff 2"
                                      << "error: past the end";
        // The leading dash makes -4 look like an option, so the message covers both readings: no
        // such option, and numbers must be positive.
        QTest::newRow("negative size") << "read 0 -4"
                                       << "error: \"-4\" is no option; ADDR and SIZE must be "
                                          "positive numbers";
        // Address 0 is refused like any other, so the check has to ask whether --address was
        // given, not whether its value is nonzero.
        QTest::newRow("address for a hex image") << "program fw.hex --address 0"
                                                 << "error: .bin images only";
        QTest::newRow("unknown way of connecting")
            << "--connect reset erase"
            << "error: --connect takes normal or under-reset, not \"reset\"";
        QTest::newRow("unknown driver") << "--driver stlink erase"
                                        << "error: cmsis-dap or jlink";
        QTest::newRow("speed not a number") << "--speed fast erase"
                                            << "error: --speed";
        QTest::newRow("port out of range") << "--port 70000 erase"
                                           << "error: --port";
        QTest::newRow("unknown field") << "options --set FOO=1"
                                       << "error: FIELD one of";
        // The field is three bits wide, so 8 is the first value too big.
        QTest::newRow("field value too big") << "options --set BOR_LEV=8"
                                             << "error: BOR_LEV takes 0 to 7";
        // Sectors are protected in groups of four, such as 0-3 or 56-59. The range 1-4 covers
        // parts of two groups, which one bit per group cannot express.
        QTest::newRow("sector group not on a boundary") << "options --set WRP=1-4"
                                                        << "error: WRP takes";
        QTest::newRow("one probe by serial") << "--serial 0670FF48 erase"
                                             << "erase serial=0670FF48";
        // A repeated --serial adds to the list in the order given, and the second one turns the
        // run into a gang.
        QTest::newRow("a gang by serials") << "program fw.bin --serial A --serial B"
                                           << "program file=fw.bin serial=A serial=B gang";
        QTest::newRow("a gang of every probe")
            << "--all-probes -o x read 0 4"
            << "read address=0x0 size=4 output=x all-probes gang";
        QTest::newRow("list the probes") << "probes --json"
                                         << "probes json";
        QTest::newRow("serial twice") << "--serial A --serial A erase"
                                      << "error: given twice";
        QTest::newRow("serial with a space or a quote") << "--serial A\"B erase"
                                                        << "error: --serial takes";
        QTest::newRow("serial and all probes") << "--serial A --all-probes erase"
                                               << "error: exclude each other";
        QTest::newRow("probes for one serial") << "probes --serial A"
                                               << "error: \"probes\" takes";
        // 65535 is the highest port there is, so two probes counted from it cannot have one each.
        QTest::newRow("ports run out") << "--port 65535 --serial A --serial B erase"
                                       << "error: a port per probe";
        QTest::newRow("program on record with a serial number")
            << "--record postgresql://line@db/p --station S4 program fw.bin --serial-scheme SN"
            << "program file=fw.bin record=postgresql://line@db/p station=S4 scheme=SN";
        // A bare day means its first moment in UTC. The serial stays text, so the leading zeros of
        // 000042 survive.
        QTest::newRow("record as CSV since a day")
            << "record --since 2026-12-16 --serial 000042 --csv"
            << "record serial=000042 since=2026-12-16T00:00:00Z csv";
        QTest::newRow("record as CSV and JSON") << "record --csv --json"
                                                << "error: exclude each other";
        QTest::newRow("deliver with a filter") << "record --deliver --csv"
                                               << "error: --deliver takes no filter";
        QTest::newRow("record of two serials") << "record --serial A --serial B"
                                               << "error: takes one --serial";
        // The width and the form have no word in describe(), and the expected text holds no size=.
        // So this row checks the address, the action and the scheme's name, and that --size does
        // not end up in the field that read uses.
        QTest::newRow("serials add") << "serials add SN --address 0x0800FF00 --size 6 --form dec"
                                     << "serials address=0x800ff00 add SN";
        QTest::newRow("serials add without an address") << "serials add SN"
                                                        << "error: needs --address";
        // 17 is the first width over the limit of 16 bytes.
        QTest::newRow("serials of 17 bytes") << "serials add SN --address 0x08000000 --size 17"
                                             << "error: 1 to 16 bytes";
        QTest::newRow("serials do something else") << "serials drop SN"
                                                   << "error: usage: qzvade";
        QTest::newRow("a serial scheme for verify") << "verify fw.bin --serial-scheme SN"
                                                    << "error: does not apply";
        QTest::newRow("a server elsewhere") << "--remote 10.0.0.7:4444 --json program fw.bin"
                                            << "program file=fw.bin remote=10.0.0.7:4444 json";
        QTest::newRow("a server elsewhere without its port")
            << "--remote line-pc erase"
            << "error: --remote takes HOST:PORT: \"line-pc\" is not HOST:PORT: the port is "
               "missing";
        // What chooses a server started here has no say over one elsewhere.
        for (const char *local :
             {"--speed 1000", "--server /s/openocd", "--serial A", "--port 4445", "--all-probes"})
            QTest::addRow("--remote with %s", local)
                << QStringLiteral("--remote h:4444 %1 erase").arg(QLatin1String(local))
                << QStringLiteral("error: %1 applies to a debug server started here, not to "
                                  "one reached with --remote")
                       .arg(QString::fromLatin1(local).section(' ', 0, 0));
    }

    // Runs once per row of command_line_data(). Success is compared whole, through describe(); an
    // error only has to contain the row's fragment, so the wording around it may change.
    void command_line()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The parser expects the program's name as the first word, as in argv, so it is put before
        // the row's own.
        const cli::ParseResult result =
            cli::parse_command_line(QStringList{"qzvade"} + line.split(' '));
        // The prefix marks a row that must fail and is not part of the message: mid(7) cuts off
        // its seven characters.
        if (expected.startsWith("error: ")) {
            QCOMPARE(result.kind, cli::ParseResult::UsageError);
            QVERIFY2(result.text.contains(expected.mid(7)), qPrintable(result.text));
        } else {
            // The kind is checked first, since the invocation means something only for a line that
            // was accepted.
            QCOMPARE(result.kind, cli::ParseResult::Run);
            QCOMPARE(describe(result.invocation), expected);
        }
    }

    // The runs that change or check the flash go on record; the others do not.
    void recorded_runs()
    {
        // The same command can fall on either side: "options" with a setting changes the chip and
        // is recorded, while "options" alone only reads and stands in the other list.
        const QStringList recorded{"program fw.bin", "verify fw.bin", "erase",
                                   "options --set BOR_EN=1", "--serial A --serial B erase"};
        const QStringList not_recorded{"options", "read 0 4", "write 0 d.bin",
                                       "halt",    "resume",   "reset",
                                       "probes",  "record",   "serials list"};
        // Both lists go through one loop, and being in the first is the expected answer. A line
        // put in both by mistake would therefore count as recorded.
        for (const QString &line : recorded + not_recorded) {
            const cli::ParseResult result =
                cli::parse_command_line(QStringList{"qzvade"} + line.split(' '));
            QCOMPARE(result.kind, cli::ParseResult::Run);
            QVERIFY2(result.invocation.recorded() == recorded.contains(line), qPrintable(line));
        }
    }

    void help_lists_every_command()
    {
        const cli::ParseResult help = cli::parse_command_line({"qzvade", "--help"});
        QCOMPARE(help.kind, cli::ParseResult::Help);
        // The space after the name keeps a longer word that merely begins with it from counting as
        // the command. Going by the table, a new command is covered without a change here.
        for (const cli::CommandRow &row : cli::command_table())
            QVERIFY2(help.text.contains(QLatin1String(row.name) + QLatin1Char(' ')), row.name);
        QVERIFY(help.text.contains("130 interrupted"));
        // --version wins over a command on the same line: the result is the version, not a run of
        // erase.
        QCOMPARE(cli::parse_command_line({"qzvade", "--version", "erase"}).kind,
                 cli::ParseResult::Version);
        // The text is compared whole, with the line end, so this line has to change together with
        // the version number.
        QCOMPARE(cli::parse_command_line({"qzvade", "-V"}).text, QStringLiteral("qzvade 1.0.8\n"));
        // --verbose tells more of the version only.
        QCOMPARE(cli::parse_command_line({"qzvade", "--verbose", "erase"}).kind,
                 cli::ParseResult::UsageError);
    }

    // One command's help, asked either way, from its row: its usage, and the options it
    // takes described, the others' not.
    void help_of_one_command()
    {
        // Taking the rows from the table holds the help of each command to its own name, synopsis,
        // summary and options.
        for (const cli::CommandRow &row : cli::command_table()) {
            const cli::ParseResult asked = cli::parse_command_line({"qzvade", "help", row.name});
            QCOMPARE(asked.kind, cli::ParseResult::Help);
            QCOMPARE(cli::parse_command_line({"qzvade", row.name, "--help"}).text, asked.text);
            QVERIFY2(
                asked.text.startsWith(
                    QStringLiteral("usage: qzvade [OPTIONS] %1 %2\n").arg(row.name, row.synopsis)),
                qPrintable(asked.text));
            QVERIFY(asked.text.contains(QLatin1String(row.summary)));
            for (const QCommandLineOption &option : cli::command_options()) {
                // names() lists the short name before the long one where an option has both, so
                // the last is the long one used in the table and the help.
                const QString name = option.names().last();
                // An equality and not a plain check, so it fails both when an option of the
                // command is missing and when one of another command is shown. The space after the
                // name matters: without it "--serial-scheme" would pass for "--serial".
                QCOMPARE(asked.text.contains("--" + name + ' '), row.option_names().contains(name));
            }
        }
        // The pattern allows any number of spaces between the option and its description, so the
        // width of the column may change, but the two must stay on one line.
        const cli::ParseResult reset = cli::parse_command_line({"qzvade", "help", "reset"});
        QVERIFY2(reset.text.contains(QRegularExpression("\n  --halt +Stop at the reset vector")),
                 qPrintable(reset.text));
        QCOMPARE(cli::parse_command_line({"qzvade", "help"}).text,
                 cli::parse_command_line({"qzvade", "--help"}).text);
        const cli::ParseResult unknown = cli::parse_command_line({"qzvade", "help", "flash"});
        QCOMPARE(unknown.kind, cli::ParseResult::UsageError);
        QCOMPARE(unknown.text, QStringLiteral("unknown command \"flash\""));
        // Help is for one command at a time; a second name is an error and is not ignored.
        QCOMPARE(cli::parse_command_line({"qzvade", "help", "read", "erase"}).kind,
                 cli::ParseResult::UsageError);
    }

    // The manual page and the completion come from the table --help shows: every command and
    // every option is in both, and the completion, run by bash, offers what the table says.
    void manual_page_and_completion_follow_the_table()
    {
        const QString man = cli::parse_command_line({"qzvade", "--man"}).text;
        const QString completion = cli::parse_command_line({"qzvade", "--bash-completion"}).text;
        QVERIFY(man.startsWith(".TH QZVADE 1 "));
        // -V ends its text with a line end, which has to go before the version can be found
        // between quotes in the page's title line.
        const QString version = cli::parse_command_line({"qzvade", "-V"}).text.trimmed();
        QVERIFY2(man.section('\n', 0, 0).contains('"' + version + '"'), qPrintable(version));
        for (const cli::CommandRow &row : cli::command_table()) {
            // In the page's roff source each command is the bold tag of a .TP paragraph. Looking
            // for the markup as well keeps a mention of the name in running text from counting.
            QVERIFY2(man.contains(QStringLiteral(".TP\n\\fB%1\\fR").arg(row.name)), row.name);
            // Matches the command's branch in the completion's case statement, the one that sets
            // its options.
            QVERIFY2(completion.contains(QStringLiteral(" %1) opts=").arg(row.name)), row.name);
        }
        for (const QCommandLineOption &option : cli::common_options() + cli::command_options()) {
            const QString name = option.names().last();
            // The page writes each hyphen of an option as \-, so the name is escaped the same way
            // before the search: no-verify is looked for as \-\-no\-verify.
            QVERIFY2(man.contains("\\-\\-" + QString(name).replace('-', "\\-")), qPrintable(name));
            QVERIFY2(completion.contains("--" + name), qPrintable(name));
        }
        QVERIFY(man.contains("130 interrupted"));

        const QString bash = QStandardPaths::findExecutable("bash");
        // Only the part that runs the script needs bash. The checks above have been made by now,
        // and a failure among them would have ended the test before the skip.
        if (bash.isEmpty())
            QSKIP("bash is not installed");
        QTemporaryDir dir;
        QFile script(dir.filePath("qzvade.bash"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(completion.toUtf8());
        // Closing writes out what QFile still holds in its buffer; bash opens the script by its
        // name and would otherwise find it short or empty.
        script.close();
        for (const char *name : {"fw.hex", "fw.s19", "notes.txt"})
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        // The words typed so far; what the completion offers for the last one.
        const auto offers = [&](const QString &line) {
            // Plays the part of interactive bash: it fills COMP_WORDS with the line, points
            // COMP_CWORD at the last word, calls the completion function and prints COMPREPLY. For
            // "qzvade er" there are two words and the index is 1. Bash expands the line itself, so
            // '' becomes an empty last word, as after typing a space. Sorting makes the result
            // independent of the order of the offers.
            QProcess shell;
            // The script is sourced by its bare name, and file names are completed against the
            // current folder, so the shell has to start in the temporary one.
            shell.setWorkingDirectory(dir.path());
            shell.start(bash, {"-c", QStringLiteral("source qzvade.bash; COMP_WORDS=(%1); "
                                                    "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                                    "_qzvade; printf '%s\\n' \"${COMPREPLY[@]}\" "
                                                    "| sort")
                                         .arg(line)});
            shell.waitForFinished();
            // With nothing to offer, printf still prints one blank line; skipping empty parts
            // turns that into an empty list.
            return QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        };
        QCOMPARE(offers("qzvade er"), QStringList{"erase"});
        QCOMPARE(offers("qzvade help pr"), (QStringList{"probes", "program"}));
        QCOMPARE(offers("qzvade program --no-"), (QStringList{"--no-reset", "--no-verify"}));
        QCOMPARE(offers("qzvade --driver ''"), (QStringList{"cmsis-dap", "jlink"}));
        // The 4445 belongs to --port and must not be taken for the command; only then is "program"
        // recognized and its images offered.
        QCOMPARE(offers("qzvade --port 4445 program fw"), (QStringList{"fw.hex", "fw.s19"}));
        QVERIFY(!offers("qzvade erase --").contains("--address"));
    }

    void settings_change_only_their_field_data()
    {
        // Each row gives the option bytes as read, the settings asked for and the words to be
        // written. The words appear in the order FLASH_OPTR, FLASH_SDKR, FLASH_WRPR.
        QTest::addColumn<OptionBytes>("read");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<OptionBytes>("written");

        const OptionBytes factory = option_bytes_reset;
        // BOR_LEV is bits 9 to 11 of the first word. The byte 0xBE holds 7 there and 0xB4 holds 2;
        // its upper half, 0xB, stays as it was.
        QTest::newRow("BOR_LEV keeps the bits no field shows")
            << factory << QStringList{"BOR_LEV=2"} << OptionBytes{0x0155B4AA, 0xFF0000FF, 0};
        QTest::newRow("field names in any case")
            << factory << QStringList{"bor_en=1"} << OptionBytes{0x0155BFAA, 0xFF0000FF, 0};
        // Level 1 is written as 0x00 in the lowest byte, in place of the 0xAA that means level 0.
        QTest::newRow("RDP to level 1")
            << factory << QStringList{"RDP=1"} << OptionBytes{0x0155BE00, 0xFF0000FF, 0};
        // A byte such as 0x55 also means level 1, so going back has to replace the whole byte with
        // 0xAA, whatever it held.
        QTest::newRow("RDP back from any level-1 byte")
            << OptionBytes{0x0155BE55, 0xFF0000FF, 0} << QStringList{"RDP=0"} << factory;
        // nBOOT1 is bit 15, so 0xBE becomes 0x3E. The 0x55 must stay: writing it anew as 0x00
        // would change a field nobody asked to change.
        QTest::newRow("another field leaves a level-1 byte alone")
            << OptionBytes{0x0155BE55, 0xFF0000FF, 0} << QStringList{"nBOOT1=0"}
            << OptionBytes{0x01553E55, 0xFF0000FF, 0};
        // The start takes the five lowest bits: 0xFF becomes 0xE3, with 3 in the field and the
        // three bits above it kept. The end goes into the next byte as 0x09.
        QTest::newRow("PCROP range") << factory << QStringList{"PCROP_STRT=3", "PCROP_END=9"}
                                     << OptionBytes{0x0155BEAA, 0xFF0009E3, 0};
        // One bit stands for four sectors: 0-3 is bit 0, and 56-59 is bit 56 / 4 = 14, together
        // 0x4001.
        QTest::newRow("WRP groups") << factory << QStringList{"WRP=0-3,56-59"}
                                    << OptionBytes{0x0155BEAA, 0xFF0000FF, 0x4001};
        // Bits 0 to 14 are the groups and are cleared; bits 15 to 31 belong to no group and come
        // back as they were read.
        QTest::newRow("WRP none keeps bits above the groups")
            << OptionBytes{0x0155BEAA, 0xFF0000FF, 0xFFFF8003} << QStringList{"WRP=none"}
            << OptionBytes{0x0155BEAA, 0xFF0000FF, 0xFFFF8000};
        // Fifteen groups, for sectors 0 to 59, fill bits 0 to 14 and nothing above.
        QTest::newRow("WRP all") << factory << QStringList{"WRP=all"}
                                 << OptionBytes{0x0155BEAA, 0xFF0000FF, 0x7FFF};
    }

    void settings_change_only_their_field()
    {
        QFETCH(OptionBytes, read);
        QFETCH(QStringList, settings);
        QFETCH(OptionBytes, written);
        QString error;
        const OptionBytes result = option_settings::apply(read, settings, &error);
        // Checked before the words, so that a refused setting is reported with its message and not
        // as a difference in the result.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The three words are compared one by one, as text, so a failure names the word that
        // differs.
        QCOMPARE(option_word_text(result.optr), option_word_text(written.optr));
        QCOMPARE(option_word_text(result.sdkr), option_word_text(written.sdkr));
        QCOMPARE(option_word_text(result.wrpr), option_word_text(written.wrpr));
    }

    void protection_changes_are_named()
    {
        using option_settings::Protection;
        const OptionBytes level0 = option_bytes_reset;
        const OptionBytes level1{0x0155BE00, 0xFF0000FF, 0};
        QCOMPARE(option_settings::protection_change(level0, level1), Protection::Raised);
        QCOMPARE(option_settings::protection_change(level1, level0), Protection::Lowered);
        // The bytes 0x00 and 0x55 both mean level 1. What counts is the level and not the byte, so
        // this is no change of protection.
        QCOMPARE(option_settings::protection_change(level1, {0x0155BE55, 0xFF0000FF, 0}),
                 Protection::Unchanged);
    }

    void fields_are_shown_by_the_editors_names()
    {
        QStringList lines;
        // 0x4005 has bits 0, 2 and 14 set, which gives the sectors 0-3, 8-11 and 56-59.
        for (const auto &field : option_settings::describe({0x0155BEAA, 0xFF0000FF, 0x4005}))
            lines.append(field.first + '=' + field.second);
        // Comparing the whole list fixes the order too: the fields first, then the three raw
        // words.
        QCOMPARE(lines, (QStringList{"nBOOT1=1", "NRST_MODE=0", "WWDG_SW=1", "IWDG_SW=1",
                                     "BOR_LEV=7", "BOR_EN=0", "RDP=0", "PCROP_STRT=31",
                                     "PCROP_END=0", "WRP=0-3,8-11,56-59", "FLASH_OPTR=0x0155BEAA",
                                     "FLASH_SDKR=0xFF0000FF", "FLASH_WRPR=0x00004005"}));
    }

    void hex_dump_has_sixteen_bytes_a_line()
    {
        // The length has to be given because the seventeenth byte is zero; without it the array
        // would end there and the second line would never be tested.
        QByteArray bytes("ABCDEFGHIJKLMNOP\x00\x7f\xff ", 20);
        // The short second line is padded so that its text column stands under the first one's.
        // There 00, 7f and ff are shown as dots, while the space is shown as itself.
        QCOMPARE(hex_dump(0x08000000, bytes),
                 QStringLiteral("08000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  "
                                "|ABCDEFGHIJKLMNOP|\n"
                                "08000010  00 7f ff 20                                       "
                                "|... |\n"));
    }

    void phases_end_in_summary_lines()
    {
        using Phase = OperationProgress::Phase;
        QString text;
        QTextStream err(&text);
        using Step = OperationProgress::Step;
        ProgressDisplay display(err, false, true);
        // The second argument is the time in milliseconds. Only differences count: the erase runs
        // from 0 to 50, so 4096 bytes in 0.05 s make 80.0 KiB/s.
        display.take({Phase::Erase, 0, 4, 0, Step::Started}, 0);
        display.take({Phase::Erase, 4, 4, 4096, Step::Finished}, 50);
        display.take({Phase::Program, 0, 27, 0, Step::Started}, 50);
        // A step in the middle adds no line to the text; the summary takes its bytes and its time
        // from the finish: 3436 bytes from 50 to 880 ms, 0.83 s.
        display.take({Phase::Program, 26, 27, 3308, Step::Progressed}, 700);
        display.take({Phase::Program, 27, 27, 3436, Step::Finished}, 880);
        display.take({Phase::Verify, 0, 3436, 0, Step::Started}, 900);
        display.take({Phase::Verify, 0, 3436, 0, Step::Failed}, 1000); // cut off
        // An operation cut off with nothing open and the run's own end add nothing.
        display.take({Phase::Verify, 0, 3436, 0, Step::Progressed}, 1100);
        display.end(1200);
        QCOMPARE(text, QStringLiteral("Erased 4096 bytes in 0.05 s (80.0 KiB/s)\n"
                                      "Programmed 3436 bytes in 0.83 s (4.0 KiB/s)\n"));
        // The verify that failed is kept among the phases, marked incomplete and with its 0.1 s,
        // although it gets no summary line.
        QCOMPARE(display.phases().size(), 3);
        QVERIFY(!display.phases().last().complete);
        QCOMPARE(display.phases().last().seconds, 0.1);
        // Half of the pages fill 12 of the bar's 24 places, and 1536 bytes in 1.5 s are 1.0 KiB/s.
        // The other 12 pages would take another 1.5 s at that pace, shown as 0:02.
        QCOMPARE(ProgressDisplay::bar({Phase::Program, 12, 24, 1536}, 1.5),
                 QStringLiteral("Programming [############------------] 12/24 pages  1.0 KiB/s  "
                                "0:02 left"));
        // The chip's verify has no count to show: the time goes on instead of a bar at 0.
        QCOMPARE(ProgressDisplay::bar({Phase::Verify, 0, 3436, 0}, 2.44),
                 QStringLiteral("Verifying   2.4 s"));
    }

    // A summary held for runs still to come is never lost: a server whose figures stay short
    // of the image's still has its phases said, in order, once the verify or the end comes.
    void held_summaries_come_in_order_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("before the verify's") << true;
        QTest::newRow("at the end") << false;
    }
    void held_summaries_come_in_order()
    {
        QFETCH(bool, verify);
        using Phase = OperationProgress::Phase;
        using Step = OperationProgress::Step;
        QString text;
        QTextStream err(&text);
        ProgressDisplay display(err, false, true);
        // Both expected sizes are larger than the 4096 bytes reported below, so neither phase ever
        // looks complete and its summary is held back.
        display.expect(Phase::Erase, 8192);
        display.expect(Phase::Program, 8000);
        display.take({Phase::Erase, 0, 4, 0, Step::Started}, 0);
        display.take({Phase::Erase, 4, 4, 4096, Step::Finished}, 100);
        display.take({Phase::Program, 0, 32, 0, Step::Started}, 100);
        display.take({Phase::Program, 32, 32, 4096, Step::Finished}, 300);
        QCOMPARE(text, QString()); // more runs may come
        // The verify has no expected size. Its coming shows that no more erase or program runs
        // will follow, so the held lines must come out ahead of its own.
        if (verify) {
            display.take({Phase::Verify, 0, 4096, 0, Step::Started}, 300);
            display.take({Phase::Verify, 4096, 4096, 4096, Step::Finished}, 400);
        }
        // Without a verify this call is what brings the held lines out. Their times are still
        // those of the phases, 0.10 s and 0.20 s, not counted up to 500.
        display.end(500);
        // The three lines are the result with a verify; mid() keeps the first two for the row
        // without one.
        QCOMPARE(text.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"Erased 4096 bytes in 0.10 s (40.0 KiB/s)",
                              "Programmed 4096 bytes in 0.20 s (20.0 KiB/s)",
                              "Verified 4096 bytes in 0.10 s (40.0 KiB/s)"})
                     .mid(0, verify ? 3 : 2));
    }
};

// Starts the tests with a QCoreApplication, so they need no display, while QProcess still has the
// application object it works with.
QTEST_GUILESS_MAIN(TestCliRules)
#include "test_cli_rules.moc"
