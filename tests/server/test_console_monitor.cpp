// The console lines of the debug server that the window reports or acts on.
#include "server/console_monitor.h"

#include <QtTest>

namespace {

// Flattens the actions into strings so that one QCOMPARE checks kind, severity, text and order
// together. An OpenChannel action becomes "open channel" and its entry is not looked at; a
// severity other than Error or Success shows as "plain:".
QStringList describe(const QVector<ConsoleAction> &actions)
{
    QStringList result;
    for (const ConsoleAction &action : actions)
        if (action.kind == ConsoleAction::OpenChannel)
            result.append(QStringLiteral("open channel"));
        else
            result.append((action.entry.severity == LogEntry::Error     ? "error:"
                           : action.entry.severity == LogEntry::Success ? "success:"
                                                                        : "plain:") +
                          action.entry.text);
    return result;
}

} // namespace

class TestConsoleMonitor : public QObject {
    Q_OBJECT

private slots:
    // Rows pair one chunk with the full list of actions expected from it. In the last row 18 is
    // the length of "[INFO]clock speed ", so 500 characters stay, prefix included, and the
    // ellipsis comes after them.
    void chunk_gives_actions_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QStringList>("actions");

        QTest::newRow("no probe") << "Error: unable to find a matching CMSIS-DAP device\n\n"
                                  << QStringList{"error:[ERROR]CMSIS-DAP device not found"};
        QTest::newRow("silent target") << "Error: Error connecting DP: cannot read IDR\n\n\n"
                                       << QStringList{"error:[ERROR]error connecting DP"};
        // Five lines give four actions: the two CMSIS-DAP lines share one entry, the DPIDR line
        // gives its entry and then the channel, and the processor line gives nothing.
        QTest::newRow("probe ready, clock, debug port")
            << "Info : CMSIS-DAP: FW Version = 2.1.0\r\nInfo : CMSIS-DAP: Interface ready\r\n"
               "Info : clock speed 100 kHz\r\nInfo : SWD DPIDR 0x0bc11477\r\n"
               "Info : [qz32f030.cpu] Cortex-M0+ r0p1 processor detected\r\n"
            << QStringList{"success:[INFO]CMSIS-DAP Found", "success:[INFO]clock speed 100 kHz",
                           "success:[INFO]SWD DPIDR 0x0bc11477", "open channel"};
        // The clock and debug-port tests don't exclude each other, so a line matching both is
        // logged twice but opens the channel once. It also has no line end and is still examined.
        QTest::newRow("one line firing two tests")
            << "Info : clock speed 4000 kHz, SWD DPIDR 0x0bc11477"
            << QStringList{"success:[INFO]clock speed 4000 kHz, SWD DPIDR 0x0bc11477",
                           "success:[INFO]clock speed 4000 kHz, SWD DPIDR 0x0bc11477",
                           "open channel"};
        // Both "Info : " pieces go, not just a leading one, and "[INFO]" is put in front of what
        // is left.
        QTest::newRow("Info prefix removed wherever it is")
            << "x Info : clock speed Info : 1 kHz"
            << QStringList{"success:[INFO]x clock speed 1 kHz"};
        QTest::newRow("carriage returns removed, not line ends")
            << "Info : clock\r speed 100 kHz\r" << QStringList{"success:[INFO]clock speed 100 kHz"};
        QTest::newRow("tests are case-sensitive") << "Info : Clock Speed 100 kHz\nswd dpidr 0x1\n"
                                                  << QStringList{};
        // The text stops before "IDR", so this piece matches nothing by itself.
        QTest::newRow("line split across chunks is two fragments")
            << "Info : SWD DP" << QStringList{};
        QTest::newRow("unrecognised lines are not shown")
            << "Open On-Chip Debugger 0.12.0\nInfo : Listening on port 4444 for telnet "
               "connections\n"
            << QStringList{};
        // Repeats within a chunk are not merged: each debug-port line gives its own entry and its
        // own channel action.
        QTest::newRow("two debug-port lines open twice")
            << "Info : SWD DPIDR 0x1\nInfo : SWD DPIDR 0x2\n"
            << QStringList{"success:[INFO]SWD DPIDR 0x1", "open channel",
                           "success:[INFO]SWD DPIDR 0x2", "open channel"};
        // A log lays out a line of megabytes for minutes: the entry keeps a readable part.
        QTest::newRow("a line of a megabyte is cut with an ellipsis")
            << "Info : clock speed " + QString(1 << 20, 'x') + "\n"
            << QStringList{"success:[INFO]clock speed " + QString(500 - 18, 'x') + QChar(0x2026)};
    }

    // Compares whole lists, so an extra, missing or reordered action fails the row.
    void chunk_gives_actions()
    {
        QFETCH(QString, chunk);
        QFETCH(QStringList, actions);
        QCOMPARE(describe(recognise_console_chunk(chunk)), actions);
    }

    // An empty result stands both for a line of another form and for a "serial=" with nothing
    // after it.
    void probe_serial_from_console_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("serial");
        QTest::newRow("upstream v2") << "Info : Using CMSIS-DAPv2 interface with "
                                        "VID:PID=0x2e8a:0x000c, serial=E6616408437D1831"
                                     << "E6616408437D1831";
        // The carriage return must not become part of the serial: "A-1\r" has to come back as
        // "A-1".
        QTest::newRow("v1, line end left on")
            << "Info : Using CMSIS-DAPv1 interface with VID:PID=0xc251:0xf001, serial=A-1\r"
            << "A-1";
        // This line does carry a serial number, but only the "Using CMSIS-DAP" form is read.
        QTest::newRow("other line") << "Info : CMSIS-DAP: Serial# = 0001"
                                    << "";
        QTest::newRow("no serial")
            << "Info : Using CMSIS-DAPv2 interface with VID:PID=0xc251:0xf001, serial="
            << "";
    }
    void probe_serial_from_console()
    {
        QFETCH(QString, line);
        QFETCH(QString, serial);
        QCOMPARE(probe_serial_in_console_line(line), serial);
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestConsoleMonitor)
#include "test_console_monitor.moc"
