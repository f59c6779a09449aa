// How a reply is routed by the command in flight, and how run-control replies are logged.
#include "server/reply_log.h"

#include <QtTest>

using reply_log::Route;
// Test columns and QFETCH carry values as QVariant, which can hold this enum only after it is
// declared as a metatype.
Q_DECLARE_METATYPE(reply_log::Route)

class TestReplyLog : public QObject {
    Q_OBJECT

private slots:
    void route_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Route>("route");

        // Shared by two rows that differ only in the reply, which shows that the reply can
        // override the route of a memory read.
        const QString read = QStringLiteral("mdb 0x08000000 1024\r\n");
        // A lost probe is recognised from the reply alone, with no command in flight.
        QTest::newRow("probe lost with no command yet")
            << ""
            << "CMSIS-DAP command CMD_CONNECT failed." << Route::Disconnect;
        // The failure stands on the second line, behind valid memory data, so the whole reply has
        // to be searched before it is treated as a dump.
        QTest::newRow("probe lost during a memory read")
            << read << "0x08000000: ff \r\nCMD_DISCONNECT failed.\r\n"
            << Route::Disconnect;
        // By its command this reply would go to RenderLines; the loss of the probe is tested
        // first.
        QTest::newRow("write to the probe failed")
            << "halt\r\ntargets\r\n"
            << "error writing data: WriteFile" << Route::Disconnect;
        QTest::newRow("failure texts are case-sensitive")
            << ""
            << "cmd_connect failed" << Route::LogPlain;
        // The reply "x" says nothing, so in this and the following run-control rows the command
        // alone decides.
        QTest::newRow("halt") << "halt\r\ntargets\r\n"
                              << "x" << Route::RenderLines;
        QTest::newRow("resume") << "resume\r\ntargets\r\n"
                                << "x" << Route::RenderLines;
        QTest::newRow("reset") << "reset init\r\ntargets\r\n"
                               << "x" << Route::RenderLines;
        QTest::newRow("program") << "program \"/a.bin\" 0x08000000 verify reset\r\ntargets\r\n"
                                 << "x" << Route::RenderLines;
        QTest::newRow("verify") << "flash verify_image \"/a.bin\" 0x08000000\r\n"
                                << "x" << Route::RenderLines;
        // The path contains both "mdb" and "mwb". Testing for memory commands first would send the
        // reply of a programming run to the memory view.
        QTest::newRow("run control wins over a memory word in the path")
            << "program \"/mdb/mwb.bin\"\r\n"
            << "x" << Route::RenderLines;
        QTest::newRow("memory read") << read << "0x08000000: ff \r\n" << Route::MemoryRead;
        // A refused write is still the answer to the write command and not a lost probe, so it
        // keeps the memory route.
        QTest::newRow("memory write")
            << "mwb 0x20000000 0x12\r\n"
            << "Failed to write memory at 0x20000000" << Route::MemoryWrite;
        QTest::newRow("no command yet") << ""
                                        << "x" << Route::LogPlain;
        // The word "flash" is not enough for RenderLines: "flash verify_image" goes there, while
        // an erase is logged plainly.
        QTest::newRow("erase chip") << "flash erase_sector 0 0 last\r\n"
                                    << "erased sectors" << Route::LogPlain;
        QTest::newRow("option bytes") << "qz32f030 options_read 0\r\n"
                                      << "x" << Route::LogPlain;
        QTest::newRow("command words are case-sensitive") << "HALT\r\n"
                                                          << "x" << Route::LogPlain;
    }

    void route()
    {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(Route, route);
        QCOMPARE(reply_log::route(command, reply), route);
    }

    void render_lines_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("entries");

        // Begins like a success, but nothing was compared, so it must come out red.
        QTest::newRow("verify failure with a count of zero is red")
            << "verified 0 bytes" << QStringList{"red:verified 0 bytes"};
        // "300 bytes" also contains "0 bytes", so the zero test has to include the word before the
        // number. The blanks around the line are trimmed.
        QTest::newRow("verified is green")
            << "  verified 300 bytes from file a.bin in 0.008677s (33.764 KiB/s)  "
            << QStringList{"green:verified 300 bytes from file a.bin in 0.008677s "
                           "(33.764 KiB/s)"};
        QTest::newRow("verify failed is red")
            << "verify failed in bank at 0x08000000 starting at 0x00000000"
            << QStringList{"red:verify failed in bank at 0x08000000 starting at "
                           "0x00000000"};
        // Both spellings are red, so this test ignores case, and each line of the reply becomes an
        // entry of its own.
        QTest::newRow("program's verify failure in any case is red")
            << "embedded:startup.tcl:1516: Error: ** Verify Failed **\nVERIFY FAILED"
            << QStringList{"red:embedded:startup.tcl:1516: Error: ** Verify Failed **",
                           "red:VERIFY FAILED"};
        // Unlike the failure text, the success word must be in lower case, so this line stays
        // without a colour.
        QTest::newRow("capital V matches neither")
            << "** Verified OK **" << QStringList{"** Verified OK **"};
        // An echo is recognised after trimming, as the blanks around "reset init" show. A reply
        // made only of echoes gives no entries.
        QTest::newRow("command echoes dropped") << "halt\nresume\ntargets\n reset init \r\n"
                                                << QStringList{};
        // Echoes are dropped only when they are the whole line; a report that merely contains
        // "halted" is kept.
        QTest::newRow("longer lines about halting are kept")
            << "[qz32f030.cpu] halted due to debug-request, current mode: Thread \r\n"
               "xPSR: 0x01000000 pc: 0x080000c0 msp: 0x20002000"
            << QStringList{"[qz32f030.cpu] halted due to debug-request, current mode: Thread",
                           "xPSR: 0x01000000 pc: 0x080000c0 msp: 0x20002000"};
        // The heading and the rule of dashes go. The row loses its outer blanks but keeps the
        // spacing between its columns.
        QTest::newRow("target table keeps only its row")
            << "    TargetName         Type       Endian TapName            State       \r\n"
               "--  ------------------ ---------- ------ ------------------ ------------\r\n"
               " 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       halted\r\n\r\n"
            << QStringList{"0* qz32f030.cpu       cortex_m   little qz32f030.cpu       halted"};
        QTest::newRow("TargetName needs its blank")
            << "TargetName:x" << QStringList{"TargetName:x"};
        // Splitting at line ends leaves pieces that are empty or hold only white space, and none
        // of them may become an entry.
        QTest::newRow("empty and blank pieces skipped") << "\n \r\n\t\n" << QStringList{};
    }

    void render_lines()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, entries);
        QStringList shown;
        // Folds severity and text into one string, so that a mismatch shows both at once. Any
        // severity besides Error and Success gets no prefix.
        for (const LogEntry &entry : reply_log::render_lines(reply))
            shown.append(entry.severity == LogEntry::Error     ? "red:" + entry.text
                         : entry.severity == LogEntry::Success ? "green:" + entry.text
                                                               : entry.text);
        QCOMPARE(shown, entries);
    }
};

// The tests need no window, so no display is required. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestReplyLog)
#include "test_reply_log.moc"
