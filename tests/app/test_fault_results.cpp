// How each kind of fault ends, in both front ends, against the real stand-in: the window's one
// red result line and qzvade's final message say the same text, naming the cause and what to
// do next; the server's own lines stay in the window's log before it, its failure lines red
// and its script trace grey.
#include "cli/tool_folder.h"
#include "support/window_driver.h"

#include <QtTest>

using namespace tool_folder;

namespace {

// What the user does in the window once it is connected.
enum class Act { Connect, Program, EraseChip, Read, Verify };

const QString grey = QStringLiteral("#808080");

// How the window shows the server's line of a row.
enum class Shown { Plain, Red, Grey };

} // namespace

Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(Shown)

class TestFaultResults : public QObject {
    Q_OBJECT

private slots:
    void each_fault_ends_with_one_text_in_both_front_ends_data()
    {
        QTest::addColumn<QStringList>("before"); // qzvade, run first on the chip both get
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<Act>("act");
        QTest::addColumn<QStringList>("arguments"); // qzvade's command line for the same
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server_line"); // kept in the window's log
        QTest::addColumn<Shown>("shown");

        const QStringList none;
        const QStringList write_protect{"options", "--set", "WRP=0-3"};
        const QStringList read_protect{"options", "--set", "RDP=1", "--allow-protect"};
        const QString write_protected =
            QStringLiteral("sector 0 is write-protected: clear it in Option Bytes");
        const QString read_protected =
            QString::fromUtf8("read protection is active: level 1 \u2192 0 erases the flash");

        QTest::newRow("write-protected Program")
            << write_protect << none << Act::Program << QStringList{"program", "@fw.bin"} << 1
            << write_protected << "** Programming Failed **" << Shown::Grey;
        QTest::newRow("write-protected Erase Chip")
            << write_protect << none << Act::EraseChip << QStringList{"erase"} << 1
            << write_protected << "sector 0 is write protected" << Shown::Plain;
        QTest::newRow("read-protected Read")
            << read_protect << none << Act::Read << QStringList{"read", "0x08000000", "16"} << 1
            << read_protected << "Failed to read memory at 0x08000000" << Shown::Red;
        QTest::newRow("read-protected Verify")
            << read_protect << none << Act::Verify << QStringList{"verify", "@fw.bin"} << 1
            << read_protected << "" << Shown::Plain;
        QTest::newRow("silent target")
            << none << QStringList{"QZSIM_SILENT_TARGET=1"} << Act::Connect << QStringList{"erase"}
            << 3
            << "the target does not answer: check power and wiring, lower the clock, or connect "
               "under reset"
            << "" << Shown::Plain;
        QTest::newRow("lost probe")
            << none << QStringList{"QZSIM_PROBE_LOST_AFTER=0"} << Act::EraseChip
            << QStringList{"erase"} << 4
            << "the probe stopped answering: check its USB cable, then connect again"
            << "" << Shown::Plain;
        QTest::newRow("stuck cell") << none << QStringList{"QZSIM_STUCK_CELL=0x08000010"}
                                    << Act::Program << QStringList{"program", "@fw.bin"} << 1
                                    << "verify failed at 0x08000010: read 0xff, expected 0x00"
                                    << "** Verify Failed **" << Shown::Red;
    }

    void each_fault_ends_with_one_text_in_both_front_ends()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, switches);
        QFETCH(Act, act);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, server_line);
        QFETCH(Shown, shown);

        // An image of zeros: a cell stuck at 0xff differs from it wherever it is.
        const QByteArray image(300, '\0');
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("fw.bin", image);
        if (!before.isEmpty()) {
            const ToolFolder::Outcome prepared = folder.run(before, {});
            QVERIFY2(prepared.code == 0, qPrintable(prepared.output));
        }
        // The window gets a chip in the same state.
        const QString chip = QDir(folder.dir.path()).filePath("window-chip.state");
        if (QFile::exists(folder.state.path()))
            QVERIFY(QFile::copy(folder.state.path(), chip));

        // qzvade: the final message is the run's last line, said once, with the exit code.
        const ToolFolder::Outcome outcome = folder.run(arguments, switches);
        QVERIFY2(outcome.code == code,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(outcome.code).arg(outcome.output)));
        QCOMPARE(outcome.output.trimmed().split('\n').last(), "qzvade: " + text);
        QCOMPARE(outcome.output.count(text), 1);
        QVERIFY(live_servers().empty());

        // The window: one red result line, the same text, the last word on the operation.
        WindowDriver w;
        if (QFile::exists(chip))
            QVERIFY(QFile::copy(chip, w.state_path()));
        for (const QString &fault : switches)
            w.set_environment(qPrintable(fault.section('=', 0, 0)), fault.section('=', 1).toUtf8());
        w.open(w.write_file("fw.bin", image));
        if (act == Act::Connect) {
            w.trigger("actionConnect");
            QVERIFY(w.wait_for_idle());
        } else {
            QVERIFY2(w.connect(), qPrintable(w.log()));
            QVERIFY(w.red_entries().isEmpty());
            switch (act) {
            case Act::Program:
                w.trigger("actionProgram");
                break;
            case Act::EraseChip:
                w.trigger("actionErase");
                break;
            case Act::Read:
                w.start_read(QStringLiteral("0x08000000"), QStringLiteral("16"));
                break;
            case Act::Verify:
                w.trigger("actionVerify");
                break;
            case Act::Connect:
                break;
            }
        }
        QVERIFY2(w.wait_for_log(text), qPrintable(w.log()));
        QVERIFY(w.wait_for_no_progress());
        QTest::qWait(300); // a second result line would come here
        const QStringList red = w.red_entries();
        if (act == Act::Connect) {
            // The console's own error lines are red too; the reason comes last, once.
            QVERIFY2(!red.isEmpty() && red.last() == text, qPrintable(red.join('\n')));
            QCOMPARE(red.count(text), 1);
        } else {
            // The server's failure line first, where it is one.
            QVERIFY2(red.size() == (shown == Shown::Red ? 2 : 1) && red.last() == text,
                     qPrintable(red.join('\n')));
            if (shown == Shown::Red)
                QVERIFY2(red.first().contains(server_line), qPrintable(red.first()));
        }
        QCOMPARE(w.count_in_log(text), 1);
        if (!server_line.isEmpty())
            QVERIFY2(w.log().contains(server_line), qPrintable(w.log()));
        const QStringList subdued = w.entries_in(grey);
        QCOMPARE(std::any_of(subdued.begin(), subdued.end(),
                             [&](const QString &line) {
                                 return !server_line.isEmpty() && line.contains(server_line);
                             }),
                 shown == Shown::Grey);
        QVERIFY(w.box_texts().size() == (act == Act::EraseChip ? 1 : 0)); // only Erase asks
    }
};

QTEST_MAIN(TestFaultResults)
#include "test_fault_results.moc"
