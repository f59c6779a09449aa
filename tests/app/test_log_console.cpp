// The log console against the stand-in: the server's failure lines in red, its script trace in
// grey, the one cause line red and last; a green line that says what Program did; and a log
// that follows new lines unless its reader has scrolled up.
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QtTest>

namespace {

constexpr int server_timeout_ms = 20000;
const QString grey = QStringLiteral("#808080");
const QString green = QStringLiteral("#008000");

// What the user does once connected, on a chip whose flash is erased.
enum class Act { WriteFlashByte, VerifyOtherImage, VerifyOutsideFlash, ProgramWeakCell };

bool starts_with_any(const QString &line, const QStringList &starts)
{
    return std::any_of(starts.begin(), starts.end(),
                       [&](const QString &start) { return line.startsWith(start); });
}

QScrollBar *log_scroll_bar(WindowDriver &s)
{
    return s.find<QTextBrowser>("textBrowserLog")->verticalScrollBar();
}

} // namespace

Q_DECLARE_METATYPE(Act)

class TestLogConsole : public QObject {
    Q_OBJECT

private slots:
    void failure_lines_are_red_traces_grey_and_the_cause_last_data()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QStringList>("red");    // the server's lines, in order (their starts)
        QTest::addColumn<QStringList>("traces"); // server lines shown grey (their starts)
        QTest::addColumn<QString>("cause");      // the core's line that ends the operation

        QTest::newRow("byte write refused")
            << Act::WriteFlashByte << QStringList{}
            << QStringList{"Failed to write memory at 0x08000000"} << QStringList{}
            << "0x08000000 is flash, which memory writes cannot change: use Program";
        QTest::newRow("verify against another image")
            << Act::VerifyOtherImage << QStringList{}
            << QStringList{"verify failed in bank at 0x08000000 starting at 0x00000000"}
            << QStringList{} << "verify failed at 0x08000000: read 0xff, expected 0x5a";
        QTest::newRow("verify of an image outside flash")
            << Act::VerifyOutsideFlash << QStringList{} << QStringList{"verified 0 bytes"}
            << QStringList{}
            << "the image has bytes outside flash, at 0x20000000: check its addresses";
        QTest::newRow("program's verify on a weak cell")
            << Act::ProgramWeakCell << QStringList{"QZSIM_STUCK_CELL=0x08000010"}
            << QStringList{"embedded:startup.tcl:"}
            << QStringList{"in procedure 'program'", "at file \"embedded:startup.tcl\""}
            << "verify failed at 0x08000010: read 0xff, expected 0x5a";
    }

    void failure_lines_are_red_traces_grey_and_the_cause_last()
    {
        QFETCH(Act, act);
        QFETCH(QStringList, switches);
        QFETCH(QStringList, red);
        QFETCH(QStringList, traces);
        QFETCH(QString, cause);

        WindowDriver s;
        for (const QString &fault : switches)
            s.set_environment(qPrintable(fault.section('=', 0, 0)), fault.section('=', 1).toUtf8());
        const QByteArray image(300, '\x5a');
        s.open(act == Act::VerifyOutsideFlash
                   ? s.write_file("ram.hex", image_files::intel_hex(image, 0x20000000))
                   : s.write_file("fw.bin", image));
        QVERIFY2(s.connect(), qPrintable(s.log()));
        QVERIFY(s.red_entries().isEmpty());
        switch (act) {
        case Act::WriteFlashByte:
            QVERIFY(s.read("0x08000000", "16", 16));
            s.type(MainWindow::device_grid, 0, 1, "12");
            s.click("pushButtonWrite");
            break;
        case Act::VerifyOtherImage:
        case Act::VerifyOutsideFlash:
            s.trigger("actionVerify");
            break;
        case Act::ProgramWeakCell:
            s.trigger("actionProgram");
            break;
        }
        QVERIFY2(s.wait_for_log(cause, server_timeout_ms), qPrintable(s.log()));
        QVERIFY(s.wait_for_no_progress());
        QTest::qWait(300); // a later line would come here

        // Red: the server's failure lines as they came, then the cause, once and last.
        const QStringList shown_red = s.red_entries();
        QVERIFY2(shown_red.size() == red.size() + 1, qPrintable(shown_red.join('\n')));
        for (int i = 0; i < red.size(); ++i)
            QVERIFY2(shown_red.at(i).startsWith(red.at(i)), qPrintable(shown_red.join('\n')));
        QCOMPARE(shown_red.last(), cause);
        QCOMPARE(s.log_entries().last(), cause);
        // Grey: the script trace, and nothing that is not trace.
        const QStringList shown_grey = s.entries_in(grey);
        for (const QString &trace : traces)
            QVERIFY2(std::any_of(shown_grey.begin(), shown_grey.end(),
                                 [&](const QString &line) { return line.startsWith(trace); }),
                     qPrintable(s.log_html()));
        for (const QString &line : shown_grey)
            QVERIFY2(starts_with_any(line, {"in procedure ", "at file ", "embedded:startup.tcl:"}),
                     qPrintable(line));
    }

    // Hundreds of page lines, then one green line naming what was done; the log keeps the
    // newest line in view throughout, until its reader scrolls up.
    void program_ends_in_a_green_line_and_the_log_follows()
    {
        WindowDriver s;
        s.window().show();
        QScrollBar *bar = log_scroll_bar(s);
        const QByteArray image = image_files::pattern(20000, 3);
        s.open(s.write_file("fw.bin", image));
        QVERIFY2(s.connect(), qPrintable(s.log()));
        s.trigger("actionProgram");
        QVERIFY2(s.wait_for_log("Programmed and verified", server_timeout_ms),
                 qPrintable(s.log().right(2000)));
        QVERIFY(s.wait_for_no_progress());
        QTest::qWait(300);
        QVERIFY(s.count_in_log("write page") > 100);
        const QString done = s.log_entries().last();
        QVERIFY2(QRegularExpression("^Programmed and verified 20000 bytes in \\d+\\.\\d s$")
                     .match(done)
                     .hasMatch(),
                 qPrintable(done));
        QCOMPARE(s.entries_in(green).last(), done);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // A smaller window shows fewer lines: still the newest.
        s.window().resize(s.window().width(), s.window().height() - 300);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Skip Unchanged: the chip holds the image, and the green line says so.
        s.action("actionSkipUnchanged")->setChecked(true);
        int from = s.log().size();
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log_after(from, "nothing written", server_timeout_ms));
        QTest::qWait(300);
        QCOMPARE(s.log_entries().last(),
                 QStringLiteral("Flash already holds the image: nothing written"));
        QCOMPARE(s.entries_in(green).last(), s.log_entries().last());
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up to read, the reader stays where they are while lines come.
        s.action("actionSkipUnchanged")->setChecked(false);
        bar->setValue(bar->maximum() / 2);
        const int reading = bar->value();
        from = s.log().size();
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log_after(from, "Programmed and verified", server_timeout_ms));
        QTest::qWait(300);
        QCOMPARE(bar->value(), reading);
        // Back at the end, the log follows again.
        bar->setValue(bar->maximum());
        from = s.log().size();
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log_after(from, "Programmed and verified", server_timeout_ms));
        QTest::qWait(300);
        QCOMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(TestLogConsole)
#include "test_log_console.moc"
