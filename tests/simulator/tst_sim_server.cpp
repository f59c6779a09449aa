// The simulated debug server as a client sees it: the real program on 127.0.0.1:4444.
#include "sim_client.h"
#include "support/image_files.h"
#include "support/sim_server.h"
#include "support/small_tmpfs.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts with two little-endian words, 0x20002000 and 0x080000c1, which the core takes as its
// initial stack pointer and reset vector. The array is 8 + 17 + 300 = 325 bytes, a figure that
// several expected replies quote. The length is odd on purpose of the checks that follow: 325 is
// no multiple of 4, so the write has to be padded to a whole word. raw() is needed because the
// first byte is NUL, where a plain conversion from a C string would stop.
const QByteArray payload = raw("\x00\x20\x00\x20\xc1\x00\x00\x08") +
                           QByteArray("seventeen bytes!!") + QByteArray(300, '\x5a');

} // namespace

// Qt Test runs the private slots one after another, and a slot named X_data fills the table whose
// rows X then runs through. The tests start real server processes on the fixed port 4444, so one
// server has to be gone before the next can start; port_taken breaks this deliberately. Most
// expectations are whole replies, byte for byte, so a change in the server's wording or line ends
// shows up here.
class TestSimServer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, including those that failed.
    // The adapter speed is stored outside the server process, so without the reset the 4000
    // written for the jlink row of console_lines would carry over, and the tests that expect
    // "clock speed 100 kHz" or time the link at that speed would fail.
    void cleanup() { SimServer::writeAdapterSpeed(QStringLiteral("100")); }

    // Pins the raw telnet stream: negotiation, echo, prompts and line ends. The commands build on
    // each other, since halt and resume change the state of the core that later replies depend on.
    void telnet_bytes()
    {
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        // The negotiation bytes come before the banner in the same stream, and the first prompt
        // closes the greeting. Reading up to it here keeps the greeting out of the next reply.
        QCOMPARE(c.read_prompts(), QByteArray("\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01"
                                              "Open On-Chip Debugger\r\n\r> "));
        // The reply holds the echoed line with CR LF NUL, then the output, then a prompt. Expected
        // values with a NUL in the middle go through raw(), as a plain C string conversion would
        // cut them off there.
        QCOMPARE(c.run("foo\r\n"), raw("foo\r\n\0invalid command name \"foo\"\r\n\r> "));
        // The chip is blank, so both vector words read as 0xffffffff. The pc appears with bit 0
        // cleared, 0xfffffffe, and the msp with its two low bits cleared, 0xfffffffc.
        const QByteArray halted = "[qz32f030.cpu] halted due to debug-request, current mode: "
                                  "Thread \r\nxPSR: 0x01000000 pc: 0xfffffffe msp: 0xfffffffc\r\n";
        // The columns are padded with blanks and the State header has trailing ones, so the
        // spacing inside these literals is part of what is compared.
        const QByteArray table =
            "    TargetName         Type       Endian TapName            State       \r\n"
            "--  ------------------ ---------- ------ ------------------ ------------\r\n"
            " 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       halted\r\n\r\n";
        // Two lines in one write run in order, each echoed with CR LF NUL and its prompt.
        QCOMPARE(c.run("halt\r\ntargets\r\n", 2),
                 raw("halt\r\n\0") + halted + raw("\r> targets\r\n\0") + table + "\r> ");
        // Already halted: no report; the echo comes byte for byte as typed.
        QCOMPARE(c.run("halt\r\n"), raw("halt\r\n\0\r> "));
        // CR and LF in separate reads count as two line ends.
        c.socket.write("version\r");
        // Pushes the CR out by itself. Reading the prompt that answers it, before the LF is sent,
        // makes sure that the server has already handled the CR as a line end and cannot see the
        // two bytes as one pair.
        c.socket.flush();
        QByteArray first = c.read_prompts();
        QCOMPARE(first, raw("version\r\n\0Open On-Chip Debugger 0.12.0\r\n\r> "));
        // The late LF ends an empty line: the reply is just the echo CR LF NUL and a new prompt.
        QCOMPARE(c.run("\n"), raw("\r\n\0\r> "));
        // Only printable ASCII reaches the line: other bytes are neither echoed nor run.
        QCOMPARE(c.run(QByteArray("echo a\xe5\x9b\xba") + "b\r\n"), raw("echo ab\r\n\0ab\r\n\r> "));
        // The first resume finds the core halted and says nothing; the second finds it running and
        // reports an error. This also shows that an error in one line does not stop the next line
        // of the same write.
        QCOMPARE(c.run("resume\r\nresume\r\n", 2),
                 raw("resume\r\n\0\r> resume\r\n\0[qz32f030.cpu] target not halted\r\n\r\n\r> "));
        // The server closes the connection on exit, so the test waits for the disconnect instead
        // of reading up to another prompt.
        c.socket.write("exit\r\n");
        QVERIFY(c.socket.waitForDisconnected(5000));
    }

    // Each row pairs the server arguments for one adapter with a speed and with the lines that
    // this adapter adds to the start-up text. The two speeds differ, so a speed that is fixed in
    // the server rather than read from the setting would fail one of the rows.
    void console_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QStringList>("adapterLines");
        QTest::newRow("cmsis-dap")
            << SimServer::cmsisDapArgs() << "100"
            << QStringList{
                   "Info : Using CMSIS-DAPv2 interface with VID:PID=0xc251:0xf001, "
                   "serial=QZSIM0001",
                   "Info : CMSIS-DAP: SWD supported",
                   "Info : CMSIS-DAP: FW Version = 2.1.0",
                   "Info : CMSIS-DAP: Interface Initialised (SWD)",
                   "Info : SWCLK/TCK = 1 SWDIO/TMS = 1 TDI = 0 TDO = 0 nTRST = 0 nRESET = 1",
                   "Info : CMSIS-DAP: Interface ready"};
        QTest::newRow("jlink") << SimServer::jlinkArgs() << "4000"
                               << QStringList{"Info : J-Link V11 compiled Jan  7 2020 16:52:13",
                                              "Info : Hardware version: 11.00",
                                              "Info : VTarget = 3.300 V"};
    }
    void console_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, speed);
        QFETCH(QStringList, adapterLines);
        // Has to come before the start, because the server prints the speed while it starts up.
        QVERIFY(SimServer::writeAdapterSpeed(speed));
        SimServer server(args);
        QVERIFY2(server.start(), qPrintable(server.console()));
        // The order matters as much as the text: the tcl and telnet ports are announced before the
        // adapter is opened, the gdb port after the target has been examined.
        QStringList expected = {"Open On-Chip Debugger 0.12.0",
                                "Licensed under GNU GPL v2",
                                "For bug reports, read",
                                "\thttp://openocd.org/doc/doxygen/bugs.html",
                                "adapter speed: " + speed + " kHz",
                                "",
                                "Info : Listening on port 6666 for tcl connections",
                                "Info : Listening on port 4444 for telnet connections"};
        expected << adapterLines;
        expected << "Info : clock speed " + speed + " kHz"
                 << "Info : SWD DPIDR 0x0bc11477"
                 << "Info : [qz32f030.cpu] Cortex-M0+ r0p1 processor detected"
                 << "Info : [qz32f030.cpu] target has 4 breakpoints, 2 watchpoints"
                 << "Info : starting gdb server for qz32f030.cpu on 3333"
                 << "Info : Listening on port 3333 for gdb connections";
        // Compares just as many lines as are expected, so later output does not matter. If the
        // console is shorter, mid() returns fewer lines and the comparison fails on the size.
        QStringList got = server.console().split(QLatin1Char('\n'));
        QCOMPARE(got.mid(0, expected.size()), expected);
    }

    // Checks how memory dumps are laid out: 32 bytes to a line, a blank after each value, and the
    // address of the first byte in front.
    void mdb_layout()
    {
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // 17 words fill 68 bytes, 0x20000000 to 0x20000043, so the fill reaches past the two full
        // lines. The byte write then turns the one at 0x20000040 from 00 into 40, which makes the
        // lone byte on the third line recognisable.
        c.run("mww 0x20000000 0x03020100 17\r\nmwb 0x20000040 0x40\r\n", 2);
        QByteArray line0 = "0x20000000: ";
        QByteArray line1 = "0x20000020: ";
        // The word 0x03020100 is stored with its low byte first, so memory repeats 00 01 02 03 and
        // the byte at offset i is i % 4. Both lines start at a multiple of 4 and so hold the same
        // values.
        for (int i = 0; i < 32; ++i) {
            line0 += QByteArray::number(i % 4, 16).rightJustified(2, '0') + ' ';
            line1 += QByteArray::number(i % 4, 16).rightJustified(2, '0') + ' ';
        }
        // 0x41 is 65 bytes: two lines of 32 and a third with a single byte.
        QCOMPARE(c.run("mdb 0x20000000 0x41\r\n"), raw("mdb 0x20000000 0x41\r\n\0") + line0 +
                                                       "\r\n" + line1 + "\r\n" +
                                                       "0x20000040: 40 \r\n\r\n\r> ");
        // Read as words, the same bytes come back as 03020100, the value that was written.
        QCOMPARE(c.run("mdw 0x20000000 2\r\n"),
                 raw("mdw 0x20000000 2\r\n\0") + "0x20000000: 03020100 03020100 \r\n\r\n\r> ");
        // 0x20001fff is the last byte of SRAM, so the first of the two bytes is readable and the
        // second is not. The error names 0x20002000, the address that failed and not the start of
        // the request, and the readable byte is not printed.
        QCOMPARE(c.run("mdb 0x20001fff 2\r\n"),
                 raw("mdb 0x20001fff 2\r\n\0") + "Failed to read memory at 0x20002000\r\n\r\n\r> ");
        QCOMPARE(c.run("mdb 0x20000000 zz\r\n"),
                 raw("mdb 0x20000000 zz\r\n\0") +
                     "Invalid command argument\r\ncount option value ('zz') is not valid\r\n\r> ");
    }

    // The address column is pasted straight behind the quoted file name, hence its leading blank.
    // The hex and ELF images carry their own addresses, so it is empty for them, and the three
    // rows must still give the same progress lines and the same flash content.
    void program_and_verify_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("address");
        QTest::newRow("bin") << "image.bin" << payload << " 0x08000000";
        QTest::newRow("hex") << "image.hex" << image_files::intel_hex(payload, 0x08000000) << "";
        QTest::newRow("elf") << "image.elf" << image_files::elf32_run_from_ram(payload, 0x08000000)
                             << "";
    }
    // Programs the same payload from each image format, then checks it in four ways: the progress
    // lines, a dump, flash verify_image, and the registers after a reset.
    void program_and_verify()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, address);
        QTemporaryDir dir;
        const QString path = write_file(dir, name, content);
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // Both lines go out in one write, and the 2 makes run() wait for both prompts. The targets
        // table therefore ends up in the same reply, where the state after "reset" is looked up.
        const QByteArray reply = c.run(
            ("program \"" + path + "\"" + address + " verify reset\r\ntargets\r\n").toUtf8(), 2);
        // The count is in 32-bit words: 325 bytes need 81.25 of them, rounded up to 82. They
        // spread over three pages, index 0 to 2, and fit in sector 0, so first and last are both
        // 0.
        const QStringList expected = {
            "** Programming Started **",
            "qz32f030_erase first=0,last=0",
            "qz32f030_erase sector=0 end",
            "qz32f030_erase end",
            "qz32f030_write buffer=0x08000000,offset=0,count=82,total_page=3",
            "qz32f030_write page_index=0 end",
            "qz32f030_write page_index=1 end",
            "qz32f030_write page_index=2 end",
            "qz32f030_write end",
            "** Programming Finished **",
            "** Verify Started **",
            "** Verified OK **",
            "** Resetting Target **"};
        QCOMPARE(progress_lines(reply), expected);
        // The reset option lets the core go instead of leaving it halted for programming.
        QVERIFY(reply.contains("qz32f030.cpu       running"));
        // Reads 326 bytes, one more than the image. The extra byte has to be 0xff, which shows
        // that the padding up to the 82nd word leaves the flash looking erased.
        QCOMPARE(hex_bytes(c.run("mdb 0x8000000 0x" + QByteArray::number(payload.size() + 1, 16) +
                                 "\r\n")),
                 payload + '\xff');
        // Uses the same file and address as the program command, so the hex and ELF rows again
        // depend on the address inside the image.
        const QByteArray verify =
            c.run(("flash verify_image \"" + path + "\"" + address + "\r\n").toUtf8());
        QVERIFY2(verify.contains("verified 325 bytes from file " + path.toUtf8()), verify);
        // The vector table is in force after a reset.
        QVERIFY(c.run("reset init\r\n").contains("pc: 0x080000c0 msp: 0x20002000"));
    }

    // Each row damages an image in one way and gives the exact line that names the cause. Three
    // rows break the file format; the last is a well-formed file whose address belongs to no flash
    // bank.
    void program_failures_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        QByteArray bad_sum = image_files::intel_hex("abc", 0x08000000);
        // The address record in front is 15 characters plus CR LF, so it ends at offset 17.
        // Starting the search at 20 skips its line end and finds the one that closes the data
        // record.
        const int digit =
            bad_sum.indexOf("\r\n", 20) - 1; // last digit of the data record's checksum
        // Picks a digit that differs from the present one whatever it is: '0' becomes '1',
        // anything else becomes '0'.
        bad_sum[digit] = bad_sum.at(digit) == '0' ? '1' : '0';
        QTest::newRow("hex checksum") << bad_sum << "incorrect record checksum found in IHEX file";
        QByteArray no_end = image_files::intel_hex("abc", 0x08000000);
        // The end-of-file record ":00000001FF" has 11 characters, 13 with its CR LF. Cutting
        // exactly these leaves the records before it intact.
        no_end.chop(13);
        QTest::newRow("hex without end")
            << no_end << "premature end of IHEX file, no matching end-of-file record found";
        // An ELF32 file header takes 52 bytes, so 60 bytes keep it whole but leave just 8 of the
        // first 32-byte segment header. The failure then comes from the segment table and not from
        // an unrecognised file.
        QTest::newRow("elf truncated")
            << image_files::elf32_run_from_ram(payload, 0x08000000).left(60)
            << "cannot read ELF segment headers, only partially read";
        QTest::newRow("outside flash") << image_files::intel_hex("abc", 0x30000000)
                                       << "no flash bank found for address 0x30000000";
    }
    // A broken image must fail before flash is touched. The file name ends in .img for every row,
    // so the IHEX and ELF messages also show that the format is found from the content.
    void program_failures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = write_file(dir, "image.img", content);
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        c.run("mww 0x20000000 0\r\n");
        const QByteArray reply = c.run(("program \"" + path + "\" verify\r\n").toUtf8());
        // Looks for the cause as a complete line of the reply, so extra words around it would fail
        // the row.
        QVERIFY2(lines_of(reply).contains(cause), qPrintable(text_of(reply)));
        // Either heading will do, as the row fixes the cause and not the stage of program at which
        // it is noticed.
        QVERIFY2(reply.contains(": Error: ** Programming Failed **") ||
                     reply.contains(": Error: ** Verify Failed **"),
                 reply);
        QVERIFY(reply.contains("in procedure 'program' \r\n"));
        // No erase line may appear, and the dump after it confirms that the flash is still blank.
        QVERIFY(!reply.contains("qz32f030_erase"));
        QCOMPARE(hex_bytes(c.run("mdb 0x08000000 4\r\n")), QByteArray(4, '\xff'));
    }

    // Covers a full-chip erase and the difference between byte writes to SRAM and to flash.
    void erase_and_memory_writes()
    {
        QTemporaryDir dir;
        const QString path = write_file(dir, "image.bin", payload);
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // Puts data into sector 0 first; on a blank chip the 0xff bytes read after the erase would
        // prove nothing.
        c.run(("program \"" + path + "\" 0x08000000\r\n").toUtf8());
        // The word "last" stands for the highest sector, 63, so the erase must print one line for
        // each of 64 sectors.
        const QByteArray erase = c.run("flash erase_sector 0 0 last\r\n");
        QStringList lines = lines_of(erase);
        QCOMPARE(lines.filter(QRegularExpression("^qz32f030_erase sector=\\d+ end$")).size(), 64);
        QVERIFY(lines.contains("qz32f030_erase first=0,last=63"));
        // The elapsed time varies, so it is matched as a pattern with six decimals. The pattern is
        // anchored at the end to pin the blank line and the prompt that follow.
        QVERIFY(QRegularExpression(
                    "erased sectors 0 through 63 on flash bank 0 in \\d+\\.\\d{6}s\r\n\r\n\r> $")
                    .match(text_of(erase))
                    .hasMatch());
        QCOMPARE(hex_bytes(c.run("mdb 0x08000000 8\r\n")), QByteArray(8, '\xff'));
        // A successful write prints nothing: the prompt comes straight after the echo. The next
        // command reads the byte back.
        QCOMPARE(c.run("mwb 0x20000010 0x5a\r\n"), raw("mwb 0x20000010 0x5a\r\n\0\r> "));
        QCOMPARE(hex_bytes(c.run("mdb 0x20000010 1\r\n")), QByteArray("\x5a"));
        // Flash cannot be changed by a plain memory write; it is refused with the address in the
        // message, even where the byte is blank.
        QCOMPARE(c.run("mwb 0x08000000 0x5a\r\n"),
                 raw("mwb 0x08000000 0x5a\r\n\0") +
                     "Failed to write memory at 0x08000000\r\n\r\n\r> ");
    }

    // Walks the option words through write protection, a restart, read protection and the
    // protected code range. The steps depend on their order, as each one starts from the words and
    // the flash content that the one before left.
    void option_bytes()
    {
        QTemporaryDir dir;
        const QString path = write_file(dir, "image.bin", payload);
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        // Held by pointer so that the connection can be dropped before the server restarts and a
        // new one made afterwards.
        auto client = std::make_unique<TelnetClient>();
        QVERIFY(client->open());
        client->read_prompts();
        // These are the words of a fresh chip. refused_options_write looks for the same three to
        // prove that nothing changed.
        QCOMPARE(client->run("qz32f030 options_read 0\r\n"),
                 raw("qz32f030 options_read 0\r\n\0") +
                     "options_read "
                     "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000\r\n\r> ");
        // Naming one word alone is an error; the writes that succeed below give all three.
        QVERIFY(client->run("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA\r\n")
                    .contains("options_write error"));
        // Sectors 4..7 write protected.
        QVERIFY(client
                    ->run("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x0000001F,"
                          "FLASH_WRPR=0x00000002\r\n")
                    .contains("options_write ok\r\n"));
        // The range 0 to 7 touches the protected sectors 4 to 7, which bit 1 of FLASH_WRPR covers.
        // The whole command is refused up front: no erase line appears, not even for the
        // unprotected sectors 0 to 3.
        QByteArray refused = client->run("flash erase_sector 0 0 7\r\n");
        QVERIFY2(refused.contains("qz32f030: sector 4 is write protected\r\n"
                                  "failed erasing sectors 0 to 7\r\n"),
                 refused);
        QVERIFY(!refused.contains("qz32f030_erase"));
        // The same sectors 0 to 3 can be erased when the range stays clear of the protected ones.
        QVERIFY(client->run("flash erase_sector 0 0 3\r\n").contains("erased sectors 0 through 3"));
        // Stores known data in sector 0, which the reads after the restart look for.
        client->run(("program \"" + path + "\" 0x08000000\r\n").toUtf8());

        // Kept across a restart, and still in force.
        client.reset();
        // Starts the program again on the same chip state, so what is found from here on must have
        // come from the state that was kept.
        QVERIFY2(server.restart(), qPrintable(server.console()));
        client = std::make_unique<TelnetClient>();
        QVERIFY(client->open());
        client->read_prompts();
        QVERIFY(client->run("qz32f030 options_read 0\r\n").contains("FLASH_WRPR=0x00000002"));
        QVERIFY(
            client->run("flash erase_sector 0 4 4\r\n").contains("sector 4 is write protected"));
        // Offset 8 is where the text of the payload begins, so these four bytes are "seve" and
        // cannot be confused with erased flash or with zeros.
        QCOMPARE(hex_bytes(client->run("mdb 0x08000008 4\r\n")), payload.mid(8, 4));

        // Level 1 refuses debug reads of flash but not of SRAM; back to level 0 erases.
        QVERIFY(client
                    ->run("qz32f030 options_write 0 FLASH_OPTR=0x0000BE00,FLASH_SDKR=0x0000001F,"
                          "FLASH_WRPR=0x00000000\r\n")
                    .contains("options_write ok"));
        // The write above changed the low byte of FLASH_OPTR from AA to 00, which sets level 1.
        // Reading flash now gives an error, not dummy data.
        QVERIFY(client->run("mdb 0x08000000 4\r\n")
                    .contains("Failed to read memory at 0x08000000\r\n"));
        QCOMPARE(hex_bytes(client->run("mdb 0x20000000 1\r\n")).size(), 1);
        QVERIFY(client
                    ->run("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x0000001F,"
                          "FLASH_WRPR=0x00000000\r\n")
                    .contains("options_write ok"));
        // Going back to level 0 gives access again but costs the content: the payload programmed
        // earlier now reads as 0xff.
        QCOMPARE(hex_bytes(client->run("mdb 0x08000000 8\r\n")), QByteArray(8, '\xff'));
        // The protected code range reads as zeros: units 0..0 are the first 2 KiB.
        client->run(("program \"" + path + "\" 0x08000000\r\n").toUtf8());
        // The image was programmed again just before, so the flash holds "seve" at offset 8 when
        // the range is switched on. FLASH_SDKR is 0 here, while the 0x0000001F of the earlier
        // writes left these bytes readable.
        client->run("qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x00000000,"
                    "FLASH_WRPR=0x00000000\r\n");
        // The read succeeds but returns zeros, unlike level 1, where it fails. Zeros can be
        // neither the programmed bytes nor erased flash.
        QCOMPARE(hex_bytes(client->run("mdb 0x08000008 4\r\n")), QByteArray(4, '\0'));
    }

    // Each row names an environment variable that switches on one fault, and the exact end of the
    // console text it leads to. Without a probe the start ends before the clock speed is printed;
    // the other two get as far as the connection and fail in the same way.
    void faults_at_start_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("tail");
        QTest::newRow("no probe") << "QZSIM_NO_PROBE"
                                  << "Info : Listening on port 4444 for telnet connections\n"
                                     "Error: unable to find a matching CMSIS-DAP device\n\n";
        QTest::newRow("silent target") << "QZSIM_SILENT_TARGET"
                                       << "Info : clock speed 100 kHz\n"
                                          "Error: Error connecting DP: cannot read IDR\n\n\n";
        QTest::newRow("debug pins off while running")
            << "QZSIM_SWD_OFF_WHILE_RUNNING"
            << "Info : clock speed 100 kHz\n"
               "Error: Error connecting DP: cannot read IDR\n\n\n";
    }
    void faults_at_start()
    {
        QFETCH(QString, variable);
        QFETCH(QString, tail);
        // The second argument adds variables to the server's environment, so the fault is limited
        // to this one process.
        SimServer server(SimServer::cmsisDapArgs(), {{variable, "1"}});
        QVERIFY(!server.start(5000));
        // The process must have ended before its exit code and its complete console text can be
        // checked.
        QVERIFY(server.waitForExit());
        QCOMPARE(server.exitCode(), 1);
        // Compares the end of the text, so nothing may be printed after the error, and the number
        // of closing newlines counts too.
        QVERIFY2(server.console().endsWith(tail), qPrintable(server.console()));
        QVERIFY(!server.console().contains("SWD DPIDR"));
    }

    // With the reset line held while it connects, the firmware that turns the debug pins off
    // has not run: the target is found. reset_config answers with the words in force, as
    // upstream prints them; a reset line without connect_assert_srst is no help.
    void connect_under_reset_data()
    {
        // The shown column is the full answer to reset_config, including words that the command
        // did not name, such as "separate" and "srst_open_drain".
        QTest::addColumn<QString>("reset_config");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("found");
        QTest::newRow("under reset")
            << "reset_config srst_only srst_nogate connect_assert_srst"
            << "srst_only separate srst_nogate srst_open_drain connect_assert_srst\n"
            << true;
        // A reset line is configured here, but the default connect_deassert_srst does not hold it
        // while connecting, so the firmware runs and the target is not found.
        QTest::newRow("reset line, normal connect")
            << "reset_config srst_only"
            << "srst_only separate srst_gates_jtag srst_open_drain connect_deassert_srst\n"
            << false;
        // connect_assert_srst has no line to act on here, and the answer leaves it out: "none
        // separate".
        QTest::newRow("no reset line") << "reset_config none connect_assert_srst"
                                       << "none separate\n"
                                       << false;
    }
    void connect_under_reset()
    {
        QFETCH(QString, reset_config);
        QFETCH(QString, shown);
        QFETCH(bool, found);
        // The reset configuration follows the adapter arguments as one more "-c" command. The
        // fault is on for every row, so the reset setting alone decides whether the target is
        // found.
        SimServer server(SimServer::cmsisDapArgs() + QStringList{"-c", reset_config},
                         {{"QZSIM_SWD_OFF_WHILE_RUNNING", "1"}});
        QCOMPARE(server.start(5000), found);
        // When the target is found the server keeps running. Otherwise its exit is awaited, so
        // that the console text is complete before it is searched.
        if (!found)
            QVERIFY(server.waitForExit());
        QVERIFY2(server.console().contains(shown), qPrintable(server.console()));
        QCOMPARE(server.console().contains("SWD DPIDR 0x0bc11477"), found);
        QCOMPARE(server.console().contains("Error connecting DP: cannot read IDR"), !found);
    }

    // A state file that cannot bring the chip back stops the start with an error on the
    // console: it is never taken for a blank chip.
    void unusable_state_file_data()
    {
        // The %1 in the error column is filled in by the test, since the path lies in a temporary
        // folder that does not exist yet when the rows are built.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("a folder") << "folder"
                                  << "Error: couldn't read state file %1: not a regular file\n";
        // "garbage" and its newline make the 8 bytes that the message reports.
        QTest::newRow("garbage") << "garbage"
                                 << "Error: state file %1 is truncated or garbled (8 bytes)\n";
        QTest::newRow("truncated") << "truncated"
                                   << "Error: state file %1 is truncated or garbled (1000 bytes)\n";
    }
    // Prepares a bad state file of the given kind, then starts a server on it and expects exit
    // code 1 with the reason on the console.
    void unusable_state_file()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("chip.state");
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "garbage") {
            write_file(dir, "chip.state", "garbage\n");
        } else {
            // The truncated file is made from a real one: a first server runs on the path, and an
            // erase gives it a change to save.
            SimServer first(SimServer::cmsisDapArgs(), {}, path);
            QVERIFY2(first.start(), qPrintable(first.console()));
            TelnetClient c;
            QVERIFY(c.open());
            c.read_prompts();
            QVERIFY(c.run("flash erase_sector 0 0 0\r\n").contains("erased sectors"));
            // Stopped before the file is cut, so that this server can no longer write to it and
            // port 4444 is free for the one under test.
            first.stop();
            QFile state(path);
            // Makes sure that the resize really shortens the file; on a smaller one it would add
            // bytes instead.
            QVERIFY(state.size() > 1000);
            QVERIFY(state.resize(1000));
        }
        SimServer server(SimServer::cmsisDapArgs(), {}, path);
        QVERIFY(!server.start(5000));
        QVERIFY(server.waitForExit());
        QCOMPARE(server.exitCode(), 1);
        QVERIFY2(server.console().contains(error.arg(path)), qPrintable(server.console()));
        QVERIFY(!server.console().contains("SWD DPIDR"));
    }

    // A state that cannot be kept (a read-only folder) fails the command that changed the
    // chip, with the reason on the console and in the reply.
    void unsaved_state_fails_the_command()
    {
        QTemporaryDir dir;
        // Stays empty for an ordinary user, and the later steps use it to tell which way of making
        // the folder read-only applies.
        std::unique_ptr<SmallTmpfs> disk;
        QString folder = dir.filePath("state");
        QVERIFY(QDir().mkpath(folder));
        if (::geteuid() == 0) {
            // Root writes into any folder whatever its mode: a read-only mount stops it.
            disk = std::make_unique<SmallTmpfs>(64);
            // Making the mount may not be possible, even for root, so the test is skipped with the
            // reason rather than failed.
            if (!disk->ready())
                QSKIP(qPrintable(disk->why_not()));
            folder = disk->path();
        }
        const QString path = folder + "/chip.state";
        SimServer server(SimServer::cmsisDapArgs(), {}, path);
        // The server starts while the folder is still writable, so the failure is met by a command
        // and not by the start.
        QVERIFY2(server.start(), qPrintable(server.console()));
        // A remount with MS_RDONLY changes the mounted file system in place. For other users,
        // taking away the write permission is enough to stop files being created in the folder.
        if (disk)
            QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                            MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        const QString cannot = "couldn't write state file " + path + ": ";
        const QByteArray erase = c.run("flash erase_sector 0 0 3\r\n");
        // The reason has to appear in the reply and the success line must be missing, so a client
        // that looks for "erased sectors" does not take the erase as done.
        QVERIFY2(text_of(erase).contains(cannot), erase);
        QVERIFY2(!erase.contains("erased sectors"), erase);
        // The words are the factory ones, so the values themselves are no reason to refuse; the
        // error comes from the state that cannot be saved.
        const QByteArray options =
            c.run("qz32f030 options_write 0 FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,"
                  "FLASH_WRPR=0x00000000\r\n");
        QVERIFY2(options.contains("options_write error") && !options.contains("options_write ok"),
                 options);
        // The console text comes from the process separately from the telnet reply, so it is
        // waited for. There the message carries the prefix "Error: ".
        QVERIFY(server.waitForConsole("Error: " + cannot));
        // Neither command may leave a file behind under the final name.
        QVERIFY(!QFile::exists(path));
        // Gives write permission back so that the temporary folder can be removed. On the
        // read-only mount the call has no effect, and its result is not checked.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs two servers at once: the first holds port 4444 for the whole test, so the second must
    // report the bind error and exit with 1.
    void port_taken()
    {
        SimServer first;
        QVERIFY(first.start());
        SimServer second;
        QVERIFY(!second.start(5000));
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.console().contains(
            "Error: couldn't bind telnet to socket on port 4444: Address already in use\n"));
    }

    void probe_lost()
    {
        // The probe answers for two commands and is then gone: halt and mdb work, and the third
        // command fails.
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_PROBE_LOST_AFTER", "2"}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        QVERIFY(!c.run("halt\r\n").contains("failed"));
        QVERIFY(!c.run("mdb 0x20000000 1\r\n").contains("failed"));
        // The same halt that worked a moment ago now shows the lost probe. The last line is
        // matched up to its colon, leaving the text after it open.
        const QByteArray lost = c.run("halt\r\n");
        QVERIFY2(lost.contains("CMSIS-DAP command CMD_CONNECT failed.\r\n"
                               "CMSIS-DAP command CMD_DISCONNECT failed.\r\n"
                               "error writing data: "),
                 lost);
        QVERIFY(server.waitForConsole("Error: CMSIS-DAP command CMD_CONNECT failed."));
    }

    // One flash cell that does not take its value must be caught by verify, as programming itself
    // reports no error. The address 0x08000010 is offset 16, inside the 325 bytes of the image.
    void stuck_cell()
    {
        QTemporaryDir dir;
        const QString path = write_file(dir, "image.bin", payload);
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_STUCK_CELL", "0x08000010"}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        const QByteArray reply = c.run(("program \"" + path + "\" 0x08000000 verify\r\n").toUtf8());
        QVERIFY2(reply.contains("checksum mismatch - attempting binary compare\r\n"
                                "embedded:startup.tcl:1516: Error: ** Verify Failed **\r\n"
                                "in procedure 'program' \r\n"
                                "in procedure 'program_error' called at file "
                                "\"embedded:startup.tcl\", line 1577\r\n"
                                "at file \"embedded:startup.tcl\", line 1516\r\n\r> "),
                 reply);
        // flash verify_image names the bank and the offset at which the compared section starts,
        // 0, and not the offset 0x10 of the bad cell.
        QVERIFY(c.run(("flash verify_image \"" + path + "\" 0x08000000\r\n").toUtf8())
                    .contains("verify failed in bank at 0x08000000 starting at 0x00000000\r\n"));
    }

    // The verify commands compare checksums the chip computes; only a section whose checksum
    // differs is read back. program's preverify writes nothing to a chip that holds the image.
    void verify_by_checksum()
    {
        QTemporaryDir dir;
        const QString same = write_file(dir, "same.bin", payload);
        // Differs from the payload at two offsets. The originals are 0x6e, the ninth letter of the
        // text, and 0x5a from the filler, so 0x01 and 0x02 are real changes.
        QByteArray changed_payload = payload;
        changed_payload[0x10] = '\x01';
        changed_payload[0x20] = '\x02';
        const QString changed = write_file(dir, "changed.bin", changed_payload);
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        const auto run = [&c](const QString &line) { return c.run((line + "\r\n").toUtf8()); };
        // The whole reply as text: the NUL after the echo would end a plain conversion.
        const auto text = [](const QByteArray &reply) {
            return QString::fromUtf8(reply.constData(), reply.size());
        };
        // Puts the unchanged image on the chip; the comparisons that follow are made against it.
        QVERIFY(run("program \"" + same + "\" 0x08000000 verify").contains("** Verified OK **"));

        // Size and wording are fixed, while time and speed vary from run to run and are matched as
        // numbers.
        const QRegularExpression verified(
            "\\bverified 325 bytes in [0-9.]+s \\([0-9.]+ KiB/s\\)\r\n");
        for (const QString command : {"verify_image", "verify_image_checksum"}) {
            const QString reply = text(run(command + " \"" + same + "\" 0x08000000"));
            QVERIFY2(verified.match(reply).hasMatch() && !reply.contains("mismatch"),
                     qPrintable(reply));
        }
        // verify_image_checksum stops at the mismatch: no binary compare, and no list of
        // differences.
        QCOMPARE(run("verify_image_checksum \"" + changed + "\" 0x08000000"),
                 raw("verify_image_checksum \"") + changed.toUtf8() +
                     raw("\" 0x08000000\r\n\0checksum mismatch\r\n\r\n\r> "));
        // The old values are taken from the payload and printed as two hex digits, here 6e and 5a.
        // Differences are numbered from 0 in order of address.
        const QByteArray diff =
            QStringLiteral("checksum mismatch - attempting binary compare\r\n"
                           "diff 0 address 0x08000010. Was 0x%1 instead of 0x01\r\n"
                           "diff 1 address 0x08000020. Was 0x%2 instead of 0x02\r\n"
                           "No more differences found.\r\n\r> ")
                .arg(quint8(payload[0x10]), 2, 16, QLatin1Char('0'))
                .arg(quint8(payload[0x20]), 2, 16, QLatin1Char('0'))
                .toUtf8();
        const QByteArray reply = run("verify_image \"" + changed + "\" 0x08000000");
        QVERIFY2(reply.endsWith(diff), reply);

        // Skip unchanged: the chip's state file is neither rewritten nor replaced.
        struct stat before {};
        // Taken right before the preverify run, so that a later change of the file can only come
        // from that run.
        QCOMPARE(::stat(QFile::encodeName(server.statePath()).constData(), &before), 0);
        const QByteArray skipped =
            run("program \"" + same + "\" 0x08000000 preverify verify reset");
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(progress_lines(skipped),
                 (QStringList{"**pre-verifying**", "**Verified OK - No flashing**",
                              "** Resetting Target **"}));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(server.statePath()).constData(), &after), 0);
        // A new inode number would mean that the file was replaced by another; a new modification
        // time would mean that it was written in place. Both must stay the same.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        // The core runs now: the loader cannot, so the server reads the bytes itself.
        const QByteArray running = run("verify_image_checksum \"" + same + "\" 0x08000000");
        // The failed loader is reported, yet the command still succeeds, because the bytes read
        // back match the image.
        QVERIFY2(running.contains("[qz32f030.cpu] target not halted\r\n"
                                  "error executing cortex_m crc algorithm\r\n") &&
                     verified.match(text(running)).hasMatch(),
                 running);

        // The counterpart to the skipped run: the changed image does not match, so preverify goes
        // on to program it.
        const QByteArray programmed =
            run("program \"" + changed + "\" 0x08000000 preverify verify");
        QVERIFY2(programmed.contains("**pre-verifying**\r\n"
                                     "checksum mismatch - attempting binary compare\r\n"
                                     "** Programming Started **\r\n"),
                 programmed);
        QVERIFY(programmed.contains("** Verified OK **"));
        // Reads the changed byte from the chip itself, so the result does not rest on the server's
        // own messages.
        QCOMPARE(hex_bytes(run("mdb 0x08000010 1")), QByteArray(1, '\x01'));
    }

    // With this variable set, the chip turns down an option write that is otherwise complete and
    // well formed.
    void refused_options_write()
    {
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_REFUSE_OPTIONS_WRITE", "1"}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        const QByteArray reply =
            c.run("qz32f030 options_write 0 FLASH_OPTR=0x0000BE00,FLASH_SDKR=0x0000001F,"
                  "FLASH_WRPR=0x00000001\r\n");
        // Pins the end of the echo together with the error, so no "options_write ok" or other text
        // can slip in between.
        QVERIFY2(reply.endsWith(raw("FLASH_WRPR=0x00000001\r\n\0options_write error\r\n\r\n\r> ")),
                 qPrintable(text_of(reply)));
        // Nothing changed: factory words, flash still readable and erasable.
        QVERIFY(c.run("qz32f030 options_read 0\r\n")
                    .contains("FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000"));
        // Had the words been taken, level 1 would refuse this read, and bit 0 of FLASH_WRPR would
        // refuse the erase of sectors 0 to 3 that follows.
        QCOMPARE(hex_bytes(c.run("mdb 0x08000000 4\r\n")), QByteArray(4, '\xff'));
        QVERIFY(c.run("flash erase_sector 0 0 3\r\n").contains("erased sectors 0 through 3"));
    }

    void link_delay()
    {
        // 12 clocks a byte at 100 kHz: 2 KiB take about 0.25 s with the factor 1.
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_LINK_DELAY", "1"}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // Started after the greeting has been read, so the time to start and connect does not
        // count towards the delay.
        QElapsedTimer t;
        t.start();
        // 2048 bytes end at 0x200007ff, so the last line of 32 begins at 0x200007e0. Finding it
        // shows that the whole dump arrived before the time is taken.
        QVERIFY(c.run("mdb 0x20000000 2048\r\n").contains("0x200007e0: "));
        // 2048 × 12 = 24576 clocks, which take about 246 ms at 100 kHz. There is just a lower
        // limit, so a slow machine cannot make the test fail.
        QVERIFY(t.elapsed() >= 240);
    }

    // The same file name, "[shutdown].bin", is given in braces and in double quotes. Braces keep
    // it as text; double quotes let Tcl run the bracketed part, which ends the server.
    void program_path_substitution()
    {
        QTemporaryDir dir;
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        {
            // The inner block closes the client before the exit of the server is awaited.
            TelnetClient c;
            QVERIFY(c.open());
            c.read_prompts();
            // Braces keep the name literal, and program braces it again: no shutdown.
            const QByteArray braced =
                c.run(("program {" + dir.path() + "/[shutdown].bin} verify\r\n").toUtf8());
            QVERIFY2(
                braced.contains("couldn't open " + dir.path().toUtf8() + "/[shutdown].bin\r\n"),
                braced);
            // Shows that the bracketed name was not run in either of the two evaluations.
            QVERIFY(server.isRunning());
            // An unbalanced brace inside the quoted name fails the second evaluation.
            QVERIFY(c.run(("program \"" + dir.path() + "/a{b.bin\"\r\n").toUtf8())
                        .contains("** Programming Failed **"));
            // In double quotes the bracket runs as a command, as in the real server.
            const QByteArray quoted =
                c.run(("program \"" + dir.path() + "/[shutdown].bin\" verify\r\n").toUtf8());
            // The reply is still completed with a prompt before the server goes down.
            QVERIFY2(quoted.endsWith("shutdown command invoked\r\n\r\n\r> "), quoted);
        }
        QVERIFY(server.waitForExit());
        QCOMPARE(server.exitCode(), 0);
    }

    // The server's language is Tcl: scripts typed over telnet run as on the real server.
    void tcl_over_telnet_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("serverRuns");
        // A command's result is printed if it has one, so proc answers with the name it defined.
        // The NUL and the digits of "42" are in separate literals, because an octal escape would
        // otherwise take in the 4 and the 2.
        QTest::newRow("proc defined and called")
            << QByteArray("proc twice {n} {expr {$n * 2}}\r\ntwice 21\r\n") << 2
            << raw("proc twice {n} {expr {$n * 2}}\r\n\0twice\r\n\r> twice 21\r\n\0"
                   "42\r\n\r> ")
            << true;
        QTest::newRow("if and expr")
            << QByteArray("if {[expr {0x20 >> 4}] == 2} {echo two} else {echo other}\r\n") << 1
            << raw("if {[expr {0x20 >> 4}] == 2} {echo two} else {echo other}\r\n\0two\r\n\r> ")
            << true;
        // catch stops the error from ending the script, but the message of mdb still reaches the
        // client ahead of "caught".
        QTest::newRow("catch around a failing mdb")
            << QByteArray("if {[catch {mdb 0x30000000 1}]} {echo caught}\r\n") << 1
            << raw("if {[catch {mdb 0x30000000 1}]} {echo caught}\r\n\0"
                   "Failed to read memory at 0x30000000\r\ncaught\r\n\r> ")
            << true;
        // "\0000" is a NUL followed by the digit 0, since an octal escape takes at most three
        // digits. With two commands on one line, only the result of the last is printed: "1", and
        // not the 100 from set.
        QTest::newRow("info exists")
            << QByteArray("info exists speed\r\nset speed 100; info exists speed\r\n") << 2
            << raw("info exists speed\r\n\0000\r\n\r> set speed 100; info exists speed\r\n\0"
                   "1\r\n\r> ")
            << true;
        // The text that mdw returns already ends in CR LF and echo adds another, hence the blank
        // line after each address.
        QTest::newRow("foreach over addresses")
            << QByteArray("mww 0x20000000 0x11223344 2\r\n"
                          "foreach a {0x20000000 0x20000004} {echo [mdw $a]}\r\n")
            << 2
            << raw("mww 0x20000000 0x11223344 2\r\n\0\r> "
                   "foreach a {0x20000000 0x20000004} {echo [mdw $a]}\r\n\0"
                   "0x20000000: 11223344 \r\n\r\n0x20000004: 11223344 \r\n\r\n\r> ")
            << true;
        QTest::newRow("[shutdown] in double quotes runs")
            << QByteArray("program \"DIR/[shutdown].bin\"\r\n") << 1
            << raw("program \"DIR/[shutdown].bin\"\r\n\0shutdown command invoked\r\n\r\n\r> ")
            << false;
        // The backslashes keep the brackets as text, so program looks for a file of that name,
        // fails to open it, and the server goes on running.
        QTest::newRow("escaped \\[shutdown\\] does not")
            << QByteArray("program \"DIR/\\[shutdown\\].bin\"\r\n") << 1
            << raw("program \"DIR/\\[shutdown\\].bin\"\r\n\0"
                   "[qz32f030.cpu] halted due to debug-request, current mode: Thread \r\n"
                   "xPSR: 0x01000000 pc: 0xfffffffe msp: 0xfffffffc\r\n"
                   "** Programming Started **\r\n"
                   "couldn't open DIR/[shutdown].bin\r\n"
                   "embedded:startup.tcl:1516: Error: ** Programming Failed **\r\n"
                   "in procedure 'program' \r\n"
                   "in procedure 'program_error' called at file \"embedded:startup.tcl\", "
                   "line 1581\r\n"
                   "at file \"embedded:startup.tcl\", line 1516\r\n\r> ")
            << true;
    }
    void tcl_over_telnet()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, prompts);
        QFETCH(QByteArray, reply);
        QFETCH(bool, serverRuns);
        QTemporaryDir dir;
        const QByteArray dir_bytes = QFile::encodeName(dir.path());
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // The folder is put into both the typed lines and the expected reply, because the echo
        // repeats the path.
        QCOMPARE(c.run(lines.replace("DIR", dir_bytes), prompts), reply.replace("DIR", dir_bytes));
        // waitForExit is true once the server has ended, so its negation must equal serverRuns. A
        // server that should go on is watched for 300 ms; one that should end gets up to 5 s.
        QCOMPARE(!server.waitForExit(serverRuns ? 300 : 5000), serverRuns);
    }

    // Image commands open the file that Tcl's escapes name, whatever bytes that name holds.
    // program braces the name and evaluates it once more: the rows that fail show where that
    // second reading differs from the first.
    void image_path_decoding_data()
    {
        // name holds the bytes of the file name on disk, and quoted is how to type it inside
        // double quotes. An empty programCause means that program must succeed as well.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("quoted");
        QTest::addColumn<QByteArray>("programCause");
        QTest::newRow("blank") << QByteArray("a b.bin") << QByteArray("a b.bin") << QByteArray();
        // Paired braces inside a braced word belong to the word, so the second evaluation gets the
        // same name.
        QTest::newRow("balanced braces")
            << QByteArray("a{b}c.bin") << QByteArray("a{b}c.bin") << QByteArray();
        // Without the backslashes Tcl would run x as a command and replace $y with a variable.
        QTest::newRow("brackets and dollar")
            << QByteArray("[x]$y.bin") << QByteArray("\\[x\\]\\$y.bin") << QByteArray();
        QTest::newRow("non-ASCII") << QByteArray("\xe5\x9b\xba\xe4\xbb\xb6.bin")
                                   << QByteArray("\\u56fa\\u4ef6.bin") << QByteArray();
        // Typed as the escape \n, since a real newline would end the command line.
        QTest::newRow("newline") << QByteArray("a\nb.bin") << QByteArray("a\\nb.bin")
                                 << QByteArray();
        QTest::newRow("backslash")
            << QByteArray("a\\b.bin") << QByteArray("a\\\\b.bin") << QByteArray();
        // The error follows the start line directly, with no line in between that names a file,
        // because the command is never evaluated as far as opening one.
        const QByteArray unparsed = "** Programming Started **\r\n"
                                    "embedded:startup.tcl:1516: Error: ** Programming Failed **";
        // Braced again, the name becomes {a{b.bin}, where the single closing brace ends the inner
        // pair and leaves the outer one open.
        QTest::newRow("unbalanced brace")
            << QByteArray("a{b.bin") << QByteArray("a{b.bin") << unparsed;
        // Jim keeps a backslash-newline inside braces as it is (Tcl 8 would make it a blank).
        QTest::newRow("backslash before newline")
            << QByteArray("a\\\nb.bin") << QByteArray("a\\\\\\nb.bin") << QByteArray();
        // Braced again, the name ends in \}, so the closing brace is escaped and the word has no
        // end.
        QTest::newRow("trailing backslash")
            << QByteArray("a.bin\\") << QByteArray("a.bin\\\\") << unparsed;
    }
    // Runs each name through flash write_image, flash verify_image and program. The first two must
    // work for every row, so a failure of program comes from its second evaluation and not from
    // the file.
    void image_path_decoding()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, quoted);
        QFETCH(QByteArray, programCause);
        QTemporaryDir dir;
        const QByteArray dir_bytes = QFile::encodeName(dir.path());
        // Built from raw bytes in the encoding of the file system, so the file has exactly the
        // name that the server must arrive at.
        QFile image(QFile::decodeName(dir_bytes + "/" + name));
        QVERIFY(image.open(QIODevice::WriteOnly));
        QCOMPARE(image.write(payload), qint64(payload.size()));
        // Closing flushes the content, which the server, a separate process, has to see in full.
        image.close();
        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        const QByteArray arg = "\"" + dir_bytes + "/" + quoted + "\" 0x08000000";
        // The telnet output turns a newline into CR LF, also inside a file name. replace() works
        // in place, so it is given a copy and name stays as it is.
        const QByteArray shown = dir_bytes + "/" + QByteArray(name).replace("\n", "\r\n");
        const QByteArray written = c.run("flash write_image erase " + arg + "\r\n");
        QVERIFY2(written.contains("wrote 325 bytes from file " + shown + " in "), written);
        const QByteArray verified = c.run("flash verify_image " + arg + "\r\n");
        QVERIFY2(verified.contains("verified 325 bytes from file " + shown + " in "), verified);
        const QByteArray programmed = c.run("program " + arg + " verify\r\n");
        if (programCause.isEmpty()) {
            QVERIFY2(programmed.contains("** Verified OK **"), programmed);
        } else {
            QVERIFY2(programmed.contains(programCause), programmed);
            // A name that cannot be parsed must fail before anything is erased; the image written
            // above stays on the chip.
            QVERIFY(!programmed.contains("qz32f030_erase"));
        }
    }
};

// Builds a main() around a QCoreApplication, which the sockets and processes need, without asking
// for a display. The moc include below it is required because the Q_OBJECT class is defined in
// this source and not in a header.
QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_sim_server.moc"
