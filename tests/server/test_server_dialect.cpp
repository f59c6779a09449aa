// The server's lines, as upstream and the stand-in print them, and what each is read as.
#include "server/server_dialect.h"

#include <QtTest>

using server_dialect::Failure;
using server_dialect::Kind;

// Both enums travel through the test columns as QVariant, which requires them to be declared as
// metatypes.
Q_DECLARE_METATYPE(server_dialect::Kind)
Q_DECLARE_METATYPE(server_dialect::Failure)

class TestServerDialect : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("detail");
        // A wide signed type, so that an address such as 0x80000000 stays positive and cannot be
        // confused with the -1 for no address.
        QTest::addColumn<qint64>("address"); // -1: none

        // The defaults let a row state only what is special about it. They are checked too, so a
        // row without a detail or address demands that none is reported.
        auto row = [](const char *name, const char *line, Kind kind,
                      Failure failure = Failure::None, const char *detail = "",
                      qint64 address = -1) {
            QTest::newRow(name) << QString::fromUtf8(line) << kind << failure
                                << QString::fromUtf8(detail) << address;
        };
        // Run control and the target table.
        row("echo", "targets", Kind::Echo);
        row("echo of reset init", "reset init", Kind::Echo);
        row("table heading",
            "    TargetName         Type       Endian TapName            State       ",
            Kind::TableFrame);
        row("table rule",
            "--  ------------------ ---------- ------ ------------------ ------------",
            Kind::TableFrame);
        // The detail is the state from the last column, in the same form as the halt report in the
        // next row gives it.
        row("table row", " 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       halted",
            Kind::CoreState, Failure::None, "halted");
        row("halt report", "[qz32f030.cpu] halted due to debug-request, current mode: Thread ",
            Kind::CoreState, Failure::None, "halted");
        // Flash work and its outcome.
        row("erase step", "qz32f030_erase sector=3 end", Kind::Progress);
        // The console's "Info : " prefix must not hide a progress line, while other information
        // lines stay Plain.
        row("write step on the console", "Info : qz32f030_write page_index=7 end", Kind::Progress);
        row("banner", "** Programming Started **", Kind::Banner);
        row("pre-verify banner", "**Verified OK - No flashing**", Kind::Banner);
        // The banner is found behind the file and line number that the script puts in front of it.
        row("failure banner behind the script's place",
            "embedded:startup.tcl:1516: Error: ** Programming Failed **", Kind::Failure,
            Failure::Banner);
        // Built like the programming banner, but it has its own failure value, so a mismatch can
        // be told from a run that failed otherwise.
        row("verify failure banner", "** Verify Failed **", Kind::Failure, Failure::VerifyMismatch);
        row("verified", "verified 300 bytes from file fw.bin in 0.008677s (33.764 KiB/s)",
            Kind::Success);
        // Differs from the success two rows up by its count: 300 bytes is Success, 0 bytes means
        // nothing was compared.
        row("verified none", "verified 0 bytes from file fw.bin in 0.001s (0.000 KiB/s)",
            Kind::Failure, Failure::NothingVerified);
        row("erased", "erased sectors 0 through 63 on flash bank 0 in 0.003482s", Kind::Success);
        // The line holds two addresses, yet none is reported.
        row("bank mismatch", "verify failed in bank at 0x08000000 starting at 0x00000000",
            Kind::Failure, Failure::VerifyMismatch);
        // Only the place of the difference becomes the address; the running number after "diff" is
        // not used as the detail.
        row("difference", "diff 0 address 0x08000010. Was 0xFF instead of 0x00", Kind::Failure,
            Failure::VerifyDifference, "", 0x08000010);
        // The detail is the sector number as text, without the words around it.
        row("write protected", "sector 4 is write protected", Kind::Failure,
            Failure::WriteProtected, "4");
        row("read protected", "flash is read protected", Kind::Failure, Failure::ReadProtected);
        row("cannot open", "couldn't open /tmp/missing.hex", Kind::Failure, Failure::CannotOpen,
            "/tmp/missing.hex");
        row("outside flash", "no flash bank found for address 0x10000000", Kind::Failure,
            Failure::OutsideFlash, "", 0x10000000);
        // A failure with no value of its own still has to be a Failure, so it falls to Other.
        row("server's own failure words", "failed erasing sectors 0 to 0", Kind::Failure,
            Failure::Other);
        // Memory.
        row("read refused", "Failed to read memory at 0x08000000", Kind::Failure,
            Failure::ReadRefused, "", 0x08000000);
        row("write refused", "Failed to write memory at 0x40000000", Kind::Failure,
            Failure::WriteRefused, "", 0x40000000);
        // Starts with an address like the lines of a dump, and stays Plain with no address
        // extracted.
        row("memory line", "0x20000000: 00 01 02 03 ", Kind::Plain);
        // Option bytes.
        row("options written", "options_write ok", Kind::Success);
        row("options refused", "options_write error", Kind::Failure, Failure::OptionsWrite);
        // The interpreter's trace.
        row("in procedure", "in procedure 'program' ", Kind::Trace);
        row("called at",
            "in procedure 'program_error' called at file \"embedded:startup.tcl\", "
            "line 1581",
            Kind::Trace);
        row("at file", "at file \"embedded:startup.tcl\", line 1516", Kind::Trace);
        row("while executing", "    while executing", Kind::Trace);
        row("invoked from within", "invoked from within", Kind::Trace);
        // The quoted command contains the text of a failure banner. It must be read as Trace, or
        // one failed run would be reported twice.
        row("quoted command", "\"program_error {** Programming Failed **} $exit\"", Kind::Trace);
        // The console and the adapter.
        row("no probe", "Error: unable to find a matching CMSIS-DAP device", Kind::Failure,
            Failure::NoProbe);
        row("silent target", "Error: Error connecting DP: cannot read IDR", Kind::Failure,
            Failure::TargetSilent);
        // The port number is picked out as the detail, although more text with another colon
        // follows it.
        row("busy port",
            "Error: couldn't bind telnet to socket on port 4444: Address already "
            "in use",
            Kind::Failure, Failure::BusyPort, "4444");
        // Also begins with "Error: ", so the test for a lost probe has to win over the general
        // rule that turns console errors into Other.
        row("probe lost", "Error: CMSIS-DAP command CMD_CONNECT failed.", Kind::ProbeLost);
        row("probe unplugged", "error writing data: No such device", Kind::ProbeLost);
        // The texts after "error writing data:" differ between systems, and both must count as a
        // lost probe.
        row("probe lost on Windows", "error writing data: WriteFile failed", Kind::ProbeLost);
        row("any console error", "Error: something else went wrong", Kind::Failure, Failure::Other);
        row("information", "Info : clock speed 100 kHz", Kind::Plain);
        // The word "mismatch" alone is no failure: the server goes on with a binary compare, and
        // only that gives the result.
        row("checksum retry", "checksum mismatch - attempting binary compare", Kind::Plain);
    }

    void lines()
    {
        QFETCH(QString, line);
        QFETCH(Kind, kind);
        QFETCH(Failure, failure);
        QFETCH(QString, detail);
        QFETCH(qint64, address);
        const server_dialect::Line read = server_dialect::classify(line);
        QCOMPARE(read.kind, kind);
        QCOMPARE(read.failure, failure);
        QCOMPARE(read.detail, detail);
        // Turns the optional address into the -1 of the table, so a missing address and a real one
        // are compared in the same way.
        QCOMPARE(read.address ? qint64(*read.address) : qint64(-1), address);
    }

    void the_script_place_marks_a_line_of_the_trace()
    {
        const server_dialect::Line banner =
            server_dialect::classify("embedded:startup.tcl:1516: Error: ** Programming Failed **");
        QVERIFY(banner.at_script_place);
        // is_trace looks at more than the kind: the table above reads this same line as a Failure,
        // and the script place alone makes it part of the trace.
        QVERIFY(server_dialect::is_trace(banner));
        QVERIFY(!server_dialect::is_trace(server_dialect::classify("** Programming Failed **")));
    }

    void a_reply_tells_a_lost_probe_on_any_line()
    {
        // Takes a whole reply, unlike classify, which is given one line. The loss is on the second
        // line here, behind an echo.
        QVERIFY(server_dialect::tells_probe_lost("halt\nCMSIS-DAP command CMD_CONNECT failed.\n"));
        QVERIFY(
            !server_dialect::tells_probe_lost("halt\n0* qz32f030.cpu cortex_m little x halted"));
    }

    void a_difference_keeps_both_bytes()
    {
        const server_dialect::Line read =
            server_dialect::classify("diff 3 address 0x08000013. Was 0xAB instead of 0x00");
        // The byte after "Was" is the one read, the byte after "instead of" the one expected. Hex
        // letters come back in lower case, so 0xAB is compared as 0xab.
        QCOMPARE(read.read, QStringLiteral("0xab"));
        QCOMPARE(read.expected, QStringLiteral("0x00"));
    }
};

// A core application is enough here, as the tests work on text alone.
QTEST_GUILESS_MAIN(TestServerDialect)
#include "test_server_dialect.moc"
