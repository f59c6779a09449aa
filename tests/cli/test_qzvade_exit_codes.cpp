// qzvade's exit codes, one table, each row run as a real process against the real stand-in:
// the command line, the stand-in's switches, what is done to the run on the way, the exit code
// and a fragment of what the tool says. A copy of qzvade in a folder of its own finds the
// stand-in beside it, as an installed one would.
#include "support/image_files.h"
#include "tool_folder.h"

#include "platform/process_end.h"

#include <QTcpServer>
#include <QtTest>

#include <csignal>

using namespace tool_folder;

namespace {

#ifdef Q_OS_WIN
// The row "server ends before the channel opens" really starts the script, so it needs the name
// the platform can run. Rows refused before any server starts name plain "@quits" on every
// platform.
const QString script_suffix = QStringLiteral(".cmd");
#else
const QString script_suffix;
#endif

// What is done to the run while it goes on.
enum class Act {
    None,
    Interrupt,
    Terminate,
    // Ends the tool's child, not the tool: the tool has to notice the loss itself and answer with
    // 4.
    KillServer,
    // The test itself listens on port 4471 before the run starts, so the number must match the
    // row's --port.
    TakePort,
    SettingsFile,
    // Writes connect mode under-reset to the settings file, so a row can check that mode without
    // --connect on the command line.
    UnderResetSettings
};

} // namespace

// Lets a QVariant carry an Act, which addColumn<Act> and QFETCH rely on. It has to stand at global
// scope, after the enum and before the class that uses it.
Q_DECLARE_METATYPE(Act)

class TestQzvadeExitCodes : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot first, then exit_codes() once per row. A row streams its six values
    // in the order of the columns below, and each must have its column's type: a value left out or
    // swapped stops the test at run time, not at compile time.
    void exit_codes_data()
    {
        QTest::addColumn<QStringList>("before"); // must succeed first, same chip
        QTest::addColumn<QStringList>("arguments");
        // These reach only the run under test; the "before" run gets none, so a fault switched on
        // here cannot spoil the preparation.
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<Act>("act");
        QTest::addColumn<int>("code");
        // A fragment that starts with "qzvade: " is held to more than being contained:
        // exit_codes() wants it to be the whole last line, said once. Such a row must therefore
        // give the complete message; others may give any part of the output.
        QTest::addColumn<QString>("fragment");

        const QStringList none;
        const QStringList pins_off{"QZSIM_SWD_OFF_WHILE_RUNNING=1"};
        const QString silent_target =
            "qzvade: the target does not answer: check power and wiring, lower the clock, or "
            "connect under reset";
        // Used as a "before" run, which must exit with 0. Without --allow-protect the tool refuses
        // RDP=1 with code 2, as a row further down checks.
        const QStringList protect{"options", "--set", "RDP=1", "--allow-protect"};
        // 0: succeeded
        QTest::newRow("program") << none << QStringList{"program", "@fw.bin"} << none << Act::None
                                 << 0 << "Programmed 300 bytes in";
        // The server runs in its own folder; the tool hands it the full path.
        QTest::newRow("program by a relative path")
            << none << QStringList{"program", "fw.bin"} << none << Act::None << 0
            << "Verified 300 bytes";
        // The option stands before the file in one run and after it in the other, so both orders
        // are covered. The second run finds what the first one wrote, because both work on the
        // same folder's chip.
        QTest::newRow("program at an address, then verify there")
            << QStringList{"program", "--address", "0x08001000", "@fw.bin"}
            << QStringList{"verify", "@fw.bin", "--address", "0x08001000"} << none << Act::None << 0
            << "Verified 300 bytes in";
        // The serial number field is a piece of its own in the code's sector: the sector is
        // erased once, so the code written before it stays.
        QTest::newRow("image and serial number field in one sector")
            << none << QStringList{"program", "@serial.hex"} << none << Act::None << 0
            << "Verified 264 bytes";
        // Twenty bytes make one full line of 16 and a second of 4, so the fragment is the short
        // line at 0x08000010. Nothing was programmed, hence ff.
        QTest::newRow("read as a hex dump") << none << QStringList{"read", "0x08000000", "20"}
                                            << none << Act::None << 0 << "08000010  ff ff ff ff";
        QTest::newRow("one probe of several by serial")
            << none << QStringList{"--serial", "B", "erase"} << QStringList{"QZSIM_PROBES=A,B"}
            << Act::None << 0 << "Erased 65536 bytes";
        QTest::newRow("write to SRAM") << none << QStringList{"write", "0x20000000", "@data.bin"}
                                       << none << Act::None << 0 << "Wrote 4 bytes in";
        QTest::newRow("reset --halt") << none << QStringList{"reset", "--halt"} << none << Act::None
                                      << 0 << "qz32f030.cpu halted";
        QTest::newRow("speed from the settings file")
            << none << QStringList{"halt"} << none << Act::SettingsFile << 0
            << "clock speed 4000 kHz";
        // The file says 4000, as in the row before; 250 in the output shows that the command line
        // wins.
        QTest::newRow("--speed over the settings file")
            << none << QStringList{"--speed", "250", "halt"} << none << Act::SettingsFile << 0
            << "clock speed 250 kHz";
        QTest::newRow("JSON report") << none << QStringList{"--json", "erase"} << none << Act::None
                                     << 0 << "\"phase\":\"erase\"";
        // The fragment has 7 followed directly by the comma, so a value written as a string, "7",
        // would not match.
        QTest::newRow("JSON numbers are numbers") << none << QStringList{"--json", "options"}
                                                  << none << Act::None << 0 << "\"BOR_LEV\":7,";
        // srec_cat writes no end record for a binary; the server gets a copy with one.
        QTest::newRow("S-record without an end record")
            << none << QStringList{"program", "@cat.s19"} << none << Act::None << 0
            << "Verified 4 bytes";
        // Verify compares the chip's CRC-32 with the image's; --read-back compares every byte,
        // and so tells apart a chip whose bytes differ but keep the checksum.
        const QStringList program_fw{"program", "@fw.bin"};
        QTest::newRow("verify by reading back")
            << program_fw << QStringList{"verify", "--read-back", "@fw.bin"} << none << Act::None
            << 0 << "Verified 300 bytes by reading them back";
        // Passes although the file differs from the chip: the checksums agree, and this way of
        // verifying looks no further. The next row is its counterpart.
        QTest::newRow("verify of bytes that keep the checksum")
            << program_fw << QStringList{"verify", "@same_checksum.bin"} << none << Act::None << 0
            << "Verified 300 bytes";
        // The changed bytes begin at offset 100, the number exit_codes() gives
        // same_checksum_variant, and 100 is 0x64, hence 0x08000064. If one moves, the other must
        // follow.
        QTest::newRow("verify by reading back, bytes that keep the checksum")
            << program_fw << QStringList{"verify", "--read-back", "@same_checksum.bin"} << none
            << Act::None << 1 << "qzvade: verify failed at 0x08000064: read 0xbf, expected 0x3d";
        QTest::newRow("verify by reading back under read protection")
            << protect << QStringList{"verify", "--read-back", "@fw.bin"} << none << Act::None << 1
            << "qzvade: read protection is active: level 1 → 0 erases the flash";
        // 1: the operation ran and failed
        // A failure's last line is the core's one text: cause and next step.
        QTest::newRow("verify mismatch")
            << none << QStringList{"verify", "@fw.bin"} << none << Act::None << 1
            << "qzvade: verify failed at 0x08000000: read 0xff, expected 0x03";
        QTest::newRow("stuck cell")
            << none << QStringList{"program", "@fw.bin"}
            << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << Act::None << 1
            << "qzvade: verify failed at 0x08000010: read 0xff, expected 0x73";
        QTest::newRow("write-protected sectors")
            << QStringList{"options", "--set", "WRP=0-3"} << QStringList{"program", "@fw.bin"}
            << none << Act::None << 1
            << "qzvade: sector 0 is write-protected: clear it in Option Bytes";
        QTest::newRow("write-protected erase")
            << QStringList{"options", "--set", "WRP=0-3"} << QStringList{"erase"} << none
            << Act::None << 1 << "qzvade: sector 0 is write-protected: clear it in Option Bytes";
        QTest::newRow("verify under read protection")
            << protect << QStringList{"verify", "@fw.bin"} << none << Act::None << 1
            << "qzvade: read protection is active: level 1 → 0 erases the flash";
        QTest::newRow("read refused under read protection")
            << protect << QStringList{"read", "0x08000000", "16"} << none << Act::None << 1
            << "qzvade: read protection is active: level 1 → 0 erases the flash";
        QTest::newRow("flash is no byte-writable memory")
            << none << QStringList{"write", "0x08000000", "@data.bin"} << none << Act::None << 1
            << "qzvade: 0x08000000 is flash, which memory writes cannot change: use Program";
        // The fragment is the server's own wording and has no "qzvade: " in front, so it may stand
        // anywhere in the output.
        QTest::newRow("refused option write") << none << QStringList{"options", "--set", "BOR_EN=1"}
                                              << QStringList{"QZSIM_REFUSE_OPTIONS_WRITE=1"}
                                              << Act::None << 1 << "options_write error";
        // The report repeats the code the process ends with, so the 1 is checked twice: as the
        // exit code and as a JSON field.
        QTest::newRow("failure in the JSON report")
            << none << QStringList{"--json", "verify", "@fw.bin"} << none << Act::None << 1
            << "\"exit_code\":1";
        // 2: usage or file error
        QTest::newRow("unknown option")
            << none << QStringList{"--frob", "erase"} << none << Act::None << 2 << "frob";
        QTest::newRow("unknown command")
            << none << QStringList{"flash"} << none << Act::None << 2 << "unknown command";
        QTest::newRow("bad number") << none << QStringList{"read", "0x8g", "16"} << none
                                    << Act::None << 2 << "ADDR must be a number";
        // Only 16 bytes are left from 0xfffffff0 to the end of a 32-bit address space, and 0x20
        // asks for 32. The end, 0x100000010, would wrap to 0x10 in 32-bit arithmetic.
        QTest::newRow("read past the address space")
            << none << QStringList{"read", "0xfffffff0", "0x20"} << none << Act::None << 2
            << "past the end";
        QTest::newRow("missing image") << none << QStringList{"program", "@gone.bin"} << none
                                       << Act::None << 2 << "no such file";
        QTest::newRow("no image type qzvade knows")
            << none << QStringList{"program", "@quits"} << none << Act::None << 2
            << "is no image type qzvade knows";
        // The name passes, the content does not: exit_codes() fills data.hex with raw pattern
        // bytes.
        QTest::newRow("HEX name, other content")
            << none << QStringList{"verify", "@data.hex"} << none << Act::None << 2
            << "holds no Intel HEX, S-record or ELF image";
        QTest::newRow("--address outside flash")
            << none << QStringList{"program", "--address", "0x20000000", "@fw.bin"} << none
            << Act::None << 2
            << "qzvade: --address 0x20000000 lies outside flash (0x08000000-0x0800ffff)";
        // The start is inside flash, the end is not: 0x0800ff00 leaves 256 bytes up to 0x0800ffff,
        // and the image has 300.
        QTest::newRow("image past the end of flash")
            << none << QStringList{"program", "--address", "0x0800ff00", "@fw.bin"} << none
            << Act::None << 2 << "runs past the end of flash";
        // Refused before any server starts (one that says a line and ends would make it 3),
        // by every command that hands the image to the server.
        for (const QStringList &command :
             {QStringList{"program"}, QStringList{"verify"}, QStringList{"verify", "--read-back"},
              QStringList{"auto", "--count", "1"}})
            QTest::addRow("bytes outside flash, %s", qPrintable(command.join(' ')))
                << none
                << QStringList{"--server", "@quits", command.first(), "@outside.hex"} +
                       command.mid(1)
                << none << Act::None << 2
                << "outside.hex has bytes outside flash (0x08000000-0x0800ffff), at 0x20000000: "
                   "check its addresses";
        QTest::newRow("--address on a .hex")
            << none << QStringList{"program", "--address", "0", "a.hex"} << none << Act::None << 2
            << ".bin images only";
        QTest::newRow("raising RDP without --allow-protect")
            << none << QStringList{"options", "--set", "RDP=1"} << none << Act::None << 2
            << "--allow-protect";
        // The chip must be at level 1 first, or RDP=0 would lower nothing. Lowering it erases the
        // flash, so it asks for a consent of its own.
        QTest::newRow("leaving RDP 1 without --allow-erase-all")
            << protect << QStringList{"options", "--set", "RDP=0"} << none << Act::None << 2
            << "--allow-erase-all";
        // 3: could not connect
        QTest::newRow("no server binary")
            << none << QStringList{"--server", "/nonexistent/openocd", "erase"} << none << Act::None
            << 3 << "debug server not found";
        QTest::newRow("no probe") << none << QStringList{"erase"} << QStringList{"QZSIM_NO_PROBE=1"}
                                  << Act::None << 3 << "unable to find a matching CMSIS-DAP device";
        QTest::newRow("unknown serial")
            << none << QStringList{"--serial", "NOPE", "erase"} << QStringList{"QZSIM_PROBES=A,B"}
            << Act::None << 3 << "unable to find a matching CMSIS-DAP device";
        // Same unknown serial, other driver: the message must be the one for J-Link, not the
        // CMSIS-DAP text of the rows above.
        QTest::newRow("unknown serial on a J-Link")
            << none << QStringList{"--driver", "jlink", "--serial", "NOPE", "erase"} << none
            << Act::None << 3 << "No J-Link device found";
        QTest::newRow("silent target")
            << none << QStringList{"erase"} << QStringList{"QZSIM_SILENT_TARGET=1"} << Act::None
            << 3 << silent_target;
        // Firmware that turns the debug pins off is found only with the reset line held.
        QTest::newRow("debug pins off, normal connect")
            << none << QStringList{"--connect", "normal", "erase"} << pins_off << Act::None << 3
            << silent_target;
        // Same switch as the row before; only the connect mode differs, and it turns exit code 3
        // into 0.
        QTest::newRow("debug pins off, connect under reset")
            << none << QStringList{"--connect", "under-reset", "program", "@fw.bin"} << pins_off
            << Act::None << 0 << "Verified 300 bytes";
        QTest::newRow("debug pins off, under reset from the settings file")
            << none << QStringList{"program", "@fw.bin"} << pins_off << Act::UnderResetSettings << 0
            << "Verified 300 bytes";
        // The port is the one exit_codes() listens on for Act::TakePort.
        QTest::newRow("port taken")
            << none << QStringList{"--port", "4471", "erase"} << none << Act::TakePort << 3
            << "qzvade: port 4471 is in use: another debug server or "
               "program holds it; end that, or give qzvade another with "
               "--port";
        QTest::newRow("server ends before the channel opens")
            << none << QStringList{"--server", "@quits" + script_suffix, "erase"} << none
            << Act::None << 3 << "ended before the command channel opened";
#ifndef Q_OS_WIN // a crash by signal, from a shell script
        QTest::newRow("server crashes before the channel opens")
            << none << QStringList{"--server", "@crashes", "erase"} << none << Act::None << 3
            << "debug server crashed (signal 11)";
#endif
        // 4: connection lost during the operation
        QTest::newRow("probe lost")
            << none << QStringList{"erase"} << QStringList{"QZSIM_PROBE_LOST_AFTER=0"} << Act::None
            << 4
            << "qzvade: the probe stopped answering: check its USB cable, then connect "
               "again";
        // The low clock and the link delay stretch the run, so that the act, set off by "Erased",
        // falls while programming is still going on. A quick run could finish first and exit with
        // 0.
        QTest::newRow("server killed mid-program")
            << none << QStringList{"--speed", "100", "program", "@big.bin"}
            << QStringList{"QZSIM_LINK_DELAY=1"} << Act::KillServer << 4 << "connection lost";
        // 130: interrupted
        QTest::newRow("SIGINT mid-program")
            << none << QStringList{"--speed", "100", "program", "@big.bin"}
            << QStringList{"QZSIM_LINK_DELAY=1"} << Act::Interrupt << 130 << "interrupted";
        // SIGTERM gives 130 just as SIGINT does, not the 143 (128 + 15) a shell reports for a
        // process that dies of SIGTERM.
        QTest::newRow("SIGTERM mid-program")
            << none << QStringList{"--speed", "100", "program", "@big.bin"}
            << QStringList{"QZSIM_LINK_DELAY=1"} << Act::Terminate << 130 << "interrupted";
    }

    // Runs one row: lay out the files, do the "before" run, prepare the act, run the tool, then
    // check code, text and leftover servers. The folder is local, so each row starts with a new
    // one. A failed QVERIFY returns from here at once, and the folder is still cleaned up by its
    // destructor.
    void exit_codes()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, switches);
        QFETCH(Act, act);
        QFETCH(int, code);
        QFETCH(QString, fragment);
        ToolFolder folder;
        QVERIFY(folder.ready);
        // A header (S0), four data bytes at 0x08000000 (S3) and a record count of one (S5), but no
        // S7, which would end the file. The checksums are right, so the absent end record is the
        // only thing unusual about it.
        folder.write("cat.s19", "S00600004844521B\nS3090800000001020304E4\nS5030001FB\n");
        folder.write("data.hex", ToolFolder::pattern(64));
        // Same length and CRC-32 as the 300-byte pattern, but other bytes from offset 100 on.
        folder.write("same_checksum.bin",
                     image_files::same_checksum_variant(ToolFolder::pattern(300), 100));
        // Record type 4 sets the upper 16 address bits, type 0 holds data, type 1 ends the file.
        // So 16 bytes go to 0x08000000 and 16 to 0x20000000, the address the refusal must name.
        // The explicit length 2 is needed because the literals hold a zero byte, where a plain
        // conversion from a C string would stop.
        folder.write("outside.hex", image_files::hex_record(4, 0, QByteArray("\x08\x00", 2)) +
                                        image_files::hex_record(0, 0, ToolFolder::pattern(16)) +
                                        image_files::hex_record(4, 0, QByteArray("\x20\x00", 2)) +
                                        image_files::hex_record(0, 0, ToolFolder::pattern(16)) +
                                        image_files::hex_record(1, 0, QByteArray()));
        // A HEX record's length is a single byte, at most 255, so the 256 bytes of code take two
        // records of 128. The 8 characters at 0x3f8 end at 0x3ff; 256 + 8 gives the 264 bytes the
        // row expects.
        folder.write("serial.hex",
                     image_files::hex_record(4, 0, QByteArray("\x08\x00", 2)) +
                         image_files::hex_record(0, 0, ToolFolder::pattern(256).left(128)) +
                         image_files::hex_record(0, 0x80, ToolFolder::pattern(256).mid(128)) +
                         image_files::hex_record(0, 0x3f8, QByteArray("SN000042")) +
                         image_files::hex_record(1, 0, QByteArray()));
        // Done before the port is taken or a settings file is written, so that the preparation
        // runs under plain conditions and a failure here is not mistaken for the row's own.
        if (!before.isEmpty()) {
            const ToolFolder::Outcome first = folder.run(before, {});
            QVERIFY2(first.code == 0, qPrintable(first.output));
        }
        // Declared outside the condition so that it keeps the port until the function ends,
        // through the whole run.
        QTcpServer squatter;
        if (act == Act::TakePort)
            QVERIFY(squatter.listen(QHostAddress::LocalHost, 4471));
        if (act == Act::SettingsFile)
            folder.write_settings("cmsis-dap", "4000");
        if (act == Act::UnderResetSettings)
            folder.write_settings("cmsis-dap", "100", "under-reset");

        // The action gets the tool's process id and is meant for the moment the cue shows in the
        // output. Both stay empty for acts that are finished before the run starts.
        QString cue;
        std::function<void(qint64)> action;
        if (act == Act::Interrupt || act == Act::Terminate) {
#ifdef Q_OS_WIN
            QSKIP("a console control event reaches every program of the console, the test's too");
#else
            // The erase comes before the writing, so this word marks the point where programming
            // is about to begin or has just begun.
            cue = "Erased";
            action = [act](qint64 tool) {
                ::kill(pid_t(tool), act == Act::Interrupt ? SIGINT : SIGTERM);
            };
#endif
        } else if (act == Act::KillServer) {
            cue = "Erased";
            action = [](qint64 tool) {
                // With no child found nothing is ended; the run then goes on undisturbed and the
                // check for code 4 fails, which shows it.
                if (const int server = server_child_of(tool))
                    platform::end_process(server, true);
            };
        }
        const ToolFolder::Outcome outcome = folder.run(arguments, switches, cue, action);
        QVERIFY2(outcome.code == code,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(outcome.code).arg(outcome.output)));
        QVERIFY2(outcome.output.contains(fragment), qPrintable(outcome.output));
        // A final message is the run's last line, said once.
        if (fragment.startsWith("qzvade: ")) {
            // Trimming first matters: after a final newline the last piece of the split would be
            // empty.
            QCOMPARE(outcome.output.trimmed().split('\n').last(), fragment);
            // mid(8) drops the 8 characters of "qzvade: ", so the same text repeated without the
            // prefix is counted too.
            QCOMPARE(outcome.output.count(fragment.mid(8)), 1);
        }
        // Whatever the way out, the tool's server went with it.
        QVERIFY(live_servers().empty());
    }

    // Ctrl+C at a terminal signals the tool's whole process group; the server is in a group
    // of its own and is ended by the tool, so the run is an interrupt every time, never a
    // lost connection.
    void terminal_interrupt_is_always_130()
    {
#ifdef Q_OS_WIN
        QSKIP("process groups and their signals are POSIX; the console's Ctrl+C is another path");
#else
        ToolFolder folder;
        QVERIFY(folder.ready);
        // The order in which the tool sees the signal and its server's state depends on timing, so
        // one good run would prove little.
        for (int run = 0; run < 20; ++run) {
            // A negative process id makes kill() signal the whole group of that number, as a
            // terminal does, rather than the tool alone.
            const ToolFolder::Outcome outcome = folder.run(
                {"--speed", "100", "program", "@big.bin"}, {"QZSIM_LINK_DELAY=1"}, "Erased",
                [](qint64 tool) { ::kill(-pid_t(tool), SIGINT); }, true);
            QVERIFY2(outcome.code == 130, qPrintable(QStringLiteral("run %1: exit %2\n%3")
                                                         .arg(run)
                                                         .arg(outcome.code)
                                                         .arg(outcome.output)));
            QVERIFY2(outcome.output.contains("interrupted"), qPrintable(outcome.output));
            QVERIFY(live_servers().empty());
        }
#endif
    }

    // Killed outright, the tool has no say; its server still goes.
    void killed_tool_leaves_no_server()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        // Kept outside the action so that it can be checked after the run.
        int server = 0;
        const ToolFolder::Outcome outcome =
            folder.run({"--speed", "100", "program", "@big.bin"}, {"QZSIM_LINK_DELAY=1"}, "Erased",
                       [&server](qint64 tool) {
                           // The server has to be looked up while the tool lives: once the tool is
                           // gone, it is no longer its child.
                           server = server_child_of(tool);
                           platform::end_process(tool, true);
                       });
#ifndef Q_OS_WIN
        QCOMPARE(outcome.code, -1); // no exit code of its own
#endif
        // Shows that a server was running when the tool was killed. Without this, the check below
        // would also pass if none had ever started.
        QVERIFY(server > 0);
        // Polls for up to 5 seconds: the killed tool cannot wait for its server, so the server may
        // outlive it briefly. The other tests check at once, since there the tool ends only after
        // its server.
        QTRY_VERIFY_WITH_TIMEOUT(live_servers().empty(), 5000);
    }
};

// Sets up a QCoreApplication, so the test needs no display. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestQzvadeExitCodes)
#include "test_qzvade_exit_codes.moc"
