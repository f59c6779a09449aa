// The simulator's loaders, command shell and probe list, straight against the library.
#include "checksum.h"
#include "debug_server.h"
#include "image.h"
#include "support/image_files.h"

#include <QtTest>

using namespace qzsim;

namespace {

// The copy goes by the array's length, so NUL bytes inside an image or a file head survive.
std::vector<uint8_t> bytes(const QByteArray &a)
{
    return {a.begin(), a.end()};
}

// Test commands: words prints its words in angle brackets, bye asks to close the session,
// grp is a group of two, raiser fails as a startup-script procedure would.
Status words(CommandCall &call)
{
    // The separator depends on out being empty, so two words a and b give "<a> <b>", and a call
    // without words gives an empty result.
    std::string out;
    for (const std::string &w : call.args)
        out += (out.empty() ? "<" : " <") + w + ">";
    call.result = out;
    return Ok;
}
Status bye(CommandCall &)
{
    return CloseConnection;
}
Status grp_one(CommandCall &call)
{
    // args holds what follows the full command name: "grp one a" arrives here as the single word
    // a. Returning SyntaxError is what makes the shell print this command's usage.
    if (call.args.size() != 1)
        return SyntaxError;
    call.result = "one " + call.args[0];
    return Ok;
}
Status raiser(CommandCall &call)
{
    // Frames go from the innermost outwards. The first has a place but no procedure name, the last
    // a name but no place, so raised_trace() sees how both incomplete forms are printed.
    return call.server.shell.raise(call, "broken",
                                   {{"", "f.tcl", 10}, {"inner", "f.tcl", 20}, {"outer", "", 0}});
}

// The server's commands in a sandbox (no files, no state file, no sleeps), the console caught.
struct Sandbox {
    // Declared ahead of server because the server is built with a reference to it: members are
    // constructed in this order and destroyed in reverse, so the logger outlives its user.
    Logger log;
    std::string console;
    DebugServer server;
    Sandbox() : server(log, Faults{}, std::string(), Probes{})
    {
        // The callback holds this, so a Sandbox must stay where it was built; the tests keep it as
        // a local and never copy it.
        log.console = [this](const std::string &text) { console += text; };
        server.sandbox = true;
        // The two names that begin with grp are what make it a group. An empty second field means
        // that the command shows no arguments in its usage line, as "grp two" does.
        server.shell.add_table({{"words", "[word ...]", words},
                                {"bye", "", bye},
                                {"grp one", "<x>", grp_one},
                                {"grp two", "", words},
                                {"raiser", "", raiser}});
    }
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills a table and
// the slot of the same name without that ending then runs once per row. The class has no fields,
// so tests and rows pass no state to one another: images, diagnostics and sandboxes are locals.
class TestSimUnits : public QObject {
    Q_OBJECT

private slots:
    // The server's CRC-32 (0x04C11DB7, most significant bit first, from 0xFFFFFFFF, no final
    // inversion): its check value over "123456789", and nothing hashed leaves the start value.
    void image_checksum_is_the_servers_crc32()
    {
        const QByteArray digits("123456789");
        QCOMPARE(image_checksum(reinterpret_cast<const uint8_t *>(digits.constData()), 9),
                 0x0376E6E7u);
        QCOMPARE(image_checksum(nullptr, 0), 0xFFFFFFFFu);
    }

    // In a refused row the error column is the whole expected message. An empty one still expects
    // one recorded error, with no text, since ihex() checks the count first.
    void ihex_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        using image_files::hex_record;
        // Type 04 with 0800 sets the base 0x08000000. Type 02 with 1000 then replaces that base
        // with 0x1000 * 16 = 0x10000 and does not add to it. The start addresses in types 05 and
        // 03 yield no section, so two sections remain.
        QTest::newRow("types 00 01 02 03 04 05")
            << hex_record(4, 0, QByteArray::fromHex("0800")) +
                   hex_record(5, 0, QByteArray::fromHex("080000c1")) +
                   hex_record(3, 0, QByteArray::fromHex("00000000")) + hex_record(0, 0x10, "ab") +
                   hex_record(2, 0, QByteArray::fromHex("1000")) + hex_record(0, 0x0004, "c") +
                   hex_record(1, 0, {})
            << true << "";
        QByteArray bad = hex_record(0, 0, "ab") + hex_record(1, 0, {});
        // Changes the last checksum digit of the first record, the character just ahead of the
        // first line end. For "ab" at 0 the bytes 02, 61 and 62 add up to C5, so the checksum is
        // 3B, and this turns it into 30.
        bad[bad.indexOf("\r\n") - 1] = bad[bad.indexOf("\r\n") - 1] == '0' ? '1' : '0';
        QTest::newRow("data checksum")
            << bad << false << "incorrect record checksum found in IHEX file";
        // The right checksum of an end record is FF, the complement of its type byte 01, so FE is
        // off by one while the data record before it is good.
        QByteArray bad_end = hex_record(0, 0, "ab") + ":00000001FE\r\n";
        QTest::newRow("end record checksum")
            << bad_end << false << "incorrect record checksum found in IHEX file";
        QTest::newRow("type 06") << hex_record(6, 0, {}) << false
                                 << "unhandled IHEX record type: 6";
        QTest::newRow("no end")
            << hex_record(0, 0, "ab") << false
            << "premature end of IHEX file, no matching end-of-file record found";
        // The count promises four data bytes, but the line holds only 61 and 62 before its last
        // byte.
        QTest::newRow("count longer than line")
            << QByteArray(":0400000061620A\r\n") + hex_record(1, 0, {}) << false << "";
        QTest::newRow("not hex") << QByteArray(":02000000zz00FE\r\n") << false << "";
    }
    // The tool reads an S-record file without its end record; the server, as upstream's,
    // refuses it.
    void srecord_without_end_record_is_refused()
    {
        // The S1 count of 05 covers two address bytes, two data bytes and the checksum. The
        // checksum is the inverted sum: 05 + 61 + 62 = C8, which gives 37.
        const QByteArray records("S1050000616237\nS5030001FB\n"); // "ab" at 0, a count of 1
        Image image;
        ImageDiagnostics diag;
        QVERIFY(!parse_srecord(bytes(records), image, diag));
        QCOMPARE(diag.errors.size(), size_t(1));
        QCOMPARE(QString::fromStdString(diag.errors[0]),
                 QStringLiteral("premature end of S19 file, no matching end-of-file record found"));
        // Separate diagnostics, so that the check for no errors below does not see the one
        // recorded by the refused parse.
        ImageDiagnostics ended;
        QVERIFY(parse_srecord(bytes(records + "S9030000FC\n"), image, ended));
        QVERIFY(ended.errors.empty());
    }

    void ihex()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        Image image;
        ImageDiagnostics diag;
        QCOMPARE(parse_ihex(bytes(content), image, diag), ok);
        if (!ok) {
            QCOMPARE(diag.errors.size(), size_t(1));
            QCOMPARE(QString::fromStdString(diag.errors[0]), error);
            // A refused file leaves no sections behind, even when good data came before the fault,
            // as in the "no end" row.
            QVERIFY(image.sections.empty());
            return;
        }
        // Record 04 then data at 0x08000010; record 02 (segment 0x1000) then data at 0x10004.
        QCOMPARE(image.sections.size(), size_t(2));
        QCOMPARE(image.sections[0].address, 0x08000010u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image.sections[0].data.data()), 2),
                 QByteArray("ab"));
        QCOMPARE(image.sections[1].address, 0x00010004u);
    }

    void ihex_contiguous_records_merge()
    {
        using image_files::hex_record;
        Image image;
        ImageDiagnostics diag;
        // "abcd" fills 0 to 3 and "ef" starts at 4, so they join into one section of six bytes.
        // The record at 0x20 leaves a gap and starts a section of its own.
        QVERIFY(parse_ihex(bytes(hex_record(0, 0, "abcd") + hex_record(0, 4, "ef") +
                                 hex_record(0, 0x20, "x") + hex_record(1, 0, {})),
                           image, diag));
        QCOMPARE(image.sections.size(), size_t(2));
        QCOMPARE(image.sections[0].data.size(), size_t(6));
        QCOMPARE(image.sections[1].address, 0x20u);
    }

    void elf_segments()
    {
        // This segment runs at 0x20000000 but is stored at 0x08000100, so a parser that took the
        // virtual address would fail the address check below. Its memory size is 7 + 16 = 23 bytes
        // against 7 in the file.
        QByteArray elf = image_files::elf32_run_from_ram("payload", 0x08000100);
        Image image;
        ImageDiagnostics diag;
        QVERIFY(parse_elf(bytes(elf), image, diag));
        QCOMPARE(image.sections.size(), size_t(1));
        // Physical address, and only the file bytes (memsz is larger).
        QCOMPARE(image.sections[0].address, 0x08000100u);
        QCOMPARE(image.sections[0].data.size(), size_t(7));

        // The segment's bytes are the last thing in the file, so this cut leaves the headers whole
        // and five of the seven bytes. diag is used again from here on, which is why the later
        // checks look at the last error.
        QByteArray cut = elf.left(elf.size() - 2);
        QVERIFY(!parse_elf(bytes(cut), image, diag));
        QCOMPARE(QString::fromStdString(diag.errors.back()),
                 QStringLiteral("cannot read ELF segment content, only partially read"));
        QByteArray wide = elf;
        wide[4] = 2; // ELFCLASS64
        QVERIFY(!parse_elf(bytes(wide), image, diag));
        QByteArray no_load = elf;
        // The file header is 52 bytes long and the program headers follow it directly, so this is
        // the low byte of the first segment's type. With its only segment no longer loadable, the
        // file has nothing to load.
        no_load[52] = 4; // PT_NOTE
        QVERIFY(!parse_elf(bytes(no_load), image, diag));
        QCOMPARE(QString::fromStdString(diag.errors.back()),
                 QStringLiteral("invalid ELF file, no loadable segments"));
    }

    void type_from_content_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("type");
        // The literal is split after \x7f because the E that follows is a hex digit and would be
        // read as part of the escape. The explicit length keeps the trailing NUL bytes.
        QTest::newRow("elf") << QByteArray("\x7f"
                                           "ELF\x01\x01\x01\x00\x00",
                                           9)
                             << int(ImageType::Elf);
        QTest::newRow("hex 04") << QByteArray(":02000004") << int(ImageType::IHex);
        // The last two characters are the record type. The pair with the row above shows that a
        // colon and hex digits are not enough: the type must be a known one as well.
        QTest::newRow("hex type 06 is binary") << QByteArray(":02000006") << int(ImageType::Binary);
        QTest::newRow("srec") << QByteArray("S00F00004") << int(ImageType::SRecord);
        QTest::newRow("binary") << QByteArray("\x00\x20\x00\x20\xc1\x00\x00\x08\x00", 9)
                                << int(ImageType::Binary);
        // Too few bytes to judge give Unknown, not Binary, which is the answer for a longer head
        // that matches no format.
        QTest::newRow("too short") << QByteArray("abc") << int(ImageType::Unknown);
    }
    void type_from_content()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, type);
        QCOMPARE(int(detect_image_type(bytes(head))), type);
    }

    void word_rules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("logged");
        // The word is built from x, the 7 returned by the nested set, the 5 held in a, then A for
        // \x41 and a tab. The 5 returned by the first set is not sent: the reply carries the
        // result of the last command.
        QTest::newRow("quotes substitute")
            << "set a 5; words \"x[set b 7]$a\\x41\\t\"" << QByteArray("<x75A\t>\n") << "";
        QTest::newRow("braces are literal")
            << "words {a $b [c] \\n}" << QByteArray("<a $b [c] \\n>\n") << "";
        QTest::newRow("escapes decode to bytes")
            << "words \"\\u56fa\\[\\$\\x7b\\n\"" << QByteArray("<\xe5\x9b\xba[${\n>\n") << "";
        // The newline ends the comment, so the rest runs. The semicolon separates commands outside
        // quotes but is plain text within them.
        QTest::newRow("comment and separators")
            << "# words x\nwords y; words \"a;b\"" << QByteArray("<a;b>\n") << "";
        QTest::newRow("empty result sends nothing") << "set a {}" << QByteArray() << "";
        QTest::newRow("unknown command")
            << "nosuch 1" << QByteArray() << "invalid command name \"nosuch\"\n";
        QTest::newRow("unknown variable")
            << "words $nope" << QByteArray() << "can't read \"nope\": no such variable\n";
        // The console shows the missing brace and no "ran", so the line is parsed to its end
        // before its first command runs.
        QTest::newRow("missing brace: nothing runs")
            << "echo ran; words {b" << QByteArray() << "missing close-brace\n";
        QTest::newRow("proc error carries its trace")
            << "proc p {} {nosuch}; p" << QByteArray()
            << "invalid command name \"nosuch\"\nin procedure 'p'\n";
    }
    void word_rules()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, sent);
        QFETCH(QString, logged);
        Sandbox box;
        const CommandShell::Outcome outcome = box.server.shell.run_line(line.toStdString());
        QCOMPARE(QByteArray::fromStdString(outcome.text), sent);
        QCOMPARE(QString::fromStdString(box.console), logged);
        // The expected kind follows from the row: text on the console means that the line failed,
        // an empty column that it succeeded.
        QCOMPARE(int(outcome.kind),
                 int(logged.isEmpty() ? CommandShell::Outcome::Ok : CommandShell::Outcome::Error));
    }

    // A command asking to close the session closes it when it is the line's own command or
    // a whole word, and also from inside a word when nothing ran a line of its own in between;
    // shutdown runs its hooks as such a line, so "[shutdown]" inside a word keeps the prompt.
    void close_requests_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("logged");
        QTest::newRow("own command") << "bye" << int(CommandShell::Outcome::Close) << "";
        QTest::newRow("whole word") << "set x [bye]" << int(CommandShell::Outcome::Close) << "";
        // The lone newline on the console is the line end of an empty error message, which is
        // still logged although the session closes.
        QTest::newRow("inside a word")
            << "set x \"[bye].bin\"" << int(CommandShell::Outcome::Close) << "\n";
        // catch takes the close request like any other failure of its script, so the line succeeds
        // and the session stays open.
        QTest::newRow("caught") << "catch {bye}" << int(CommandShell::Outcome::Ok) << "";
        QTest::newRow("shutdown inside a word")
            << "set x \"[shutdown].bin\"" << int(CommandShell::Outcome::Error)
            << "shutdown command invoked\n\n";
        QTest::newRow("shutdown") << "shutdown" << int(CommandShell::Outcome::Close)
                                  << "shutdown command invoked\n";
    }
    void close_requests()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, logged);
        Sandbox box;
        QCOMPARE(int(box.server.shell.run_line(line.toStdString()).kind), kind);
        QCOMPARE(QString::fromStdString(box.console), logged);
    }

    void usage_from_the_table()
    {
        Sandbox box;
        // The group's name heads the text and its commands follow, indented by two spaces. "grp
        // two" has no argument text and gets no trailing space.
        const std::string expected = "grp\n"
                                     "  grp one <x>\n"
                                     "  grp two\n";
        QCOMPARE(box.server.shell.usage_lines("grp"), expected);
        // A wrong call prints the usage of the command, then the empty error.
        QCOMPARE(int(box.server.shell.run_line("grp one").kind), int(CommandShell::Outcome::Error));
        QCOMPARE(box.console, std::string("  grp one <x>\n\n"));
        // The console text only grows, so it is emptied to let the next comparison see one
        // command's output alone.
        box.console.clear();
        // A group without a known subcommand prints the group's usage.
        box.server.shell.run_line("grp three");
        QCOMPARE(box.console, expected + "\n");
        box.console.clear();
        QCOMPARE(box.server.shell.run_line("grp one a").text, std::string("one a\n"));
        // catch returns the code of the failure as its result, which is -601 for a wrong call.
        QCOMPARE(box.server.shell.run_line("catch {grp one}").text, std::string("-601\n"));
    }

    void init_phase_rules()
    {
        Sandbox box;
        // init has not run in a fresh sandbox, so a command that needs it is refused before its
        // arguments matter.
        box.server.shell.run_line("mdb 0x20000000");
        QCOMPARE(box.console,
                 std::string("Error: The 'mdb' command must be used after 'init'.\n\n"));
        box.server.shell.run_line("adapter driver cmsis-dap; init");
        // Drops whatever the set-up line logged, so that the check below sees the refusal alone.
        box.console.clear();
        box.server.shell.run_line("adapter serial X");
        QCOMPARE(
            box.console,
            std::string("Error: The 'adapter serial' command must be used before 'init'.\n\n"));
    }

    // An error raised with a startup-script trace reads as the real server's procedures do,
    // and catch sees only the message.
    void raised_trace()
    {
        Sandbox box;
        box.server.shell.run_line("raiser");
        QCOMPARE(box.console, std::string("f.tcl:10: Error: broken\n"
                                          "in procedure 'outer' \n"
                                          "in procedure 'inner' called at file \"f.tcl\", line 20\n"
                                          "at file \"f.tcl\", line 10\n"));
        QCOMPARE(box.server.shell.run_line("catch {raiser} m; set m").text,
                 std::string("broken\n"));
    }

    void probe_lists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<bool>("named");
        // Blanks around a name are trimmed and the empty entry between the two commas is skipped.
        QTest::newRow("three") << " A, B,,C " << QStringList{"A", "B", "C"} << true;
        // A list with nothing but separators falls back to the default serial, and named tells
        // this case from a serial that was asked for.
        QTest::newRow("empty") << ", ," << QStringList{Probes::default_serial} << false;
    }
    void probe_lists()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, serials);
        QFETCH(bool, named);
        const Probes probes = Probes::from_list(list.toStdString());
        QStringList got;
        for (const std::string &s : probes.serials)
            got << QString::fromStdString(s);
        QCOMPARE(got, serials);
        QCOMPARE(probes.named, named);
        // The slash in the serial becomes an underscore, so the result is still a file beside the
        // given state file and not one in a directory named a.
        QCOMPARE(probe_state_path("/s/chip.state", "a/b"), std::string("/s/chip.state.a_b"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimUnits)
#include "tst_sim_units.moc"
