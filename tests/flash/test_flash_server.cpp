// Program, Verify and Erase Chip against the debug-server stand-in.
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

namespace {

constexpr quint32 flash_base = 0x08000000;

QString byte_text(char byte)
{
    // The cast to quint8 comes first because char may be signed, and 0xff would then be formatted
    // as a negative number. A value of 0x0a gives "0a".
    return QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
}

// A link that takes time as SWD does, at `khz`.
void slow_link(WindowDriver &s, const QString &khz)
{
    s.set_debugger_settings(QStringLiteral("cmsis-dap"), khz);
    s.set_environment("QZSIM_LINK_DELAY", "1");
}

} // namespace

// Each test drives its own WindowDriver, mostly in the same order: open an image, connect, trigger
// an action, wait for its log line, then check. Results arrive while the event loop runs, so a
// check made straight after trigger() would come too early unless it concerns a message box.
class TestFlashServer : public QObject {
    Q_OBJECT

private slots:
    // Verify compares the chip's CRC-32 of the image with the image's own; Verify by Reading
    // Back reads every byte, and so finds bytes changed in a way that keeps the checksum.
    void verify_by_reading_back_finds_what_the_checksum_keeps()
    {
        WindowDriver s;
        const QByteArray image = image_files::pattern(300, 4);
        // The variant differs from the image at offset 100 but has the same checksum, so only a
        // comparison of the bytes can tell them apart.
        const QByteArray variant = image_files::same_checksum_variant(image, 100);
        s.open(s.write_file("fw.bin", image));
        QVERIFY(s.connect());
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("Verified OK"));
        QTRY_COMPARE(s.progress_window(), nullptr);

        s.open(s.write_file("variant.bin", variant));
        s.clear_log();
        // The chip still holds fw.bin while variant.bin is open; the checksums agree, so this
        // Verify passes without a red line.
        s.trigger("actionVerify");
        QVERIFY(s.wait_for_log("verified 300 bytes"));
        QVERIFY(s.red_entries().isEmpty());

        s.clear_log();
        s.trigger("actionVerifyReadBack");
        // Offset 100 is 0x64, hence address 0x08000064. The value read is the chip's byte, from
        // image; the expected one is the open file's, from variant.
        const QString difference = QStringLiteral("verify failed at 0x08000064: read 0x%1, "
                                                  "expected 0x%2")
                                       .arg(byte_text(image.at(100)), byte_text(variant.at(100)));
        QVERIFY2(s.wait_for_log(difference), qPrintable(s.log()));
        QVERIFY(s.shown_red(difference));

        // With the programmed file open again the same action passes, so the failure above came
        // from the variant and not from the reading.
        s.open(s.file_path("fw.bin"));
        s.clear_log();
        s.trigger("actionVerifyReadBack");
        QVERIFY2(s.wait_for_log("Verified 300 bytes by reading them back"), qPrintable(s.log()));
        QVERIFY(s.red_entries().isEmpty());
        QVERIFY(s.box_texts().isEmpty());
    }

    void program_places_each_image_kind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("file");
        // `data` is what the chip must hold and `file` what lies on disk. They are the same for
        // bin; hex and elf wrap the data together with its address.
        const QByteArray bin = image_files::pattern(300, 1);
        const QByteArray hex = image_files::pattern(300, 2);
        const QByteArray elf = image_files::pattern(300, 3);
        QTest::newRow("bin") << "fw.bin" << bin << bin;
        QTest::newRow("hex") << "fw.hex" << hex << image_files::intel_hex(hex, flash_base);
        QTest::newRow("elf") << "fw.elf" << elf << image_files::elf32(elf, flash_base);
        // Brackets, dollar signs and quotes have a meaning in the server's Tcl command line, so
        // this name arrives whole only if it is quoted properly.
        QTest::newRow("path with [ ] $ \" and a blank") << "fw [x] $y \"q\".bin" << bin << bin;
    }

    void program_places_each_image_kind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, file);
        WindowDriver s;
        const QString path = s.write_file(name, file);
        QVERIFY(!path.isEmpty());
        s.open(path);
        QCOMPARE(s.file_page().path(), path);
        // The File page holds the file as stored, so for hex and elf these bytes are not yet the
        // ones that the chip will hold.
        QCOMPARE(s.file_page().document().bytes(), file);
        QVERIFY(s.connect());

        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("Verified OK"));
        // Program sends a `targets` line after its `program` line; the target's name is the sign
        // that this second command was answered too.
        QTRY_VERIFY(s.log().contains("qz32f030.cpu"));
        QTRY_COMPARE(s.progress_window(), nullptr);
        QVERIFY(s.progress_shown().contains("Erasing..."));
        QVERIFY(s.progress_shown().contains("Programing..."));
        // Progress texts can repeat, so the first "Erasing..." is compared with the last
        // "Programing...".
        QVERIFY(s.progress_shown().indexOf("Erasing...") <
                s.progress_shown().lastIndexOf("Programing..."));
        QVERIFY(!s.log().contains("Failed"));
        QVERIFY(s.box_texts().isEmpty());

        // Reading back the bare data shows that hex and elf were unpacked and placed at
        // flash_base, not written as files.
        QVERIFY(s.read("0x08000000", QString::number(data.size()), data.size()));
        QCOMPARE(s.device_page().document().bytes(), data);
        QCOMPARE(s.cell_text(0, 0, 0), QStringLiteral("08000000"));
        QCOMPARE(s.cell_text(0, 0, 1), byte_text(data.at(0)));
        // The last byte of 300 has index 299 = 18 * 16 + 11. Column 0 holds the address, so that
        // byte is in row 18, column 12.
        QCOMPARE(s.cell_text(0, 18, 12), byte_text(data.at(18 * 16 + 11)));

        // Verify compares the same file at the same place.
        s.trigger("actionVerify");
        QVERIFY(s.wait_for_log("verified " + QString::number(data.size()) + " bytes"));
        QVERIFY(s.log_html().contains("#008000"));
        QVERIFY(!s.log().contains("verify failed"));
    }

    // A Read asked for while a Verify still runs waits for it; each result is read against
    // its own command and both reach the log, in order.
    void verify_then_read_on_a_slow_link_log_both_in_order()
    {
        WindowDriver s;
        slow_link(s, QStringLiteral("100")); // 8 KiB then take about a second each way
        const QByteArray image = image_files::pattern(8 * 1024, 8);
        s.open(s.write_file("slow.bin", image));
        QVERIFY(s.connect());
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("Verified OK"));
        QTRY_VERIFY(s.log().contains("qz32f030.cpu"));

        s.trigger("actionVerify");
        // Long enough for Verify to start and short against the second or so it takes, so the Read
        // is asked for while Verify still runs.
        QTest::qWait(200);
        QVERIFY(s.read("0x08000000", "0x400", 1024));
        QCOMPARE(s.device_page().document().bytes(), image.left(1024));
        const QString log = s.log();
        const int verified = log.indexOf("verified 8192 bytes");
        // indexOf() gives -1 for a missing text, which would pass the order check below, so
        // presence is checked first.
        QVERIFY2(verified >= 0, qPrintable(log));
        QVERIFY(verified < log.indexOf("1024 bytes read"));
        QVERIFY(s.log_html().contains("#008000"));
    }

    // Program's window carries its rate once some time has passed; Verify, whose server
    // prints nothing until its result, shows a busy window that goes when the result comes.
    void program_shows_its_rate_and_verify_a_busy_window()
    {
        WindowDriver s;
        slow_link(s, QStringLiteral("100"));
        const QByteArray image = image_files::pattern(8 * 1024, 9);
        s.open(s.write_file("slow.bin", image));
        QVERIFY(s.connect());
        // The window comes and goes, so the label is looked up on every call; null means that no
        // window is open, which lets the waits below poll before it appears.
        const auto progress_label = [&s]() -> QLabel * {
            return s.progress_window()
                       ? s.progress_window()->findChild<QLabel *>(QStringLiteral("label"))
                       : nullptr;
        };
        // There is no check for a missing window here: call this only once progress_label() has
        // found one.
        const auto progress_bar = [&s] {
            return s.progress_window()->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        };

        s.trigger("actionProgram");
        // Matches a text such as "Programing... 3.2 KiB/s" but not the bare "Programing..."
        // without a rate.
        const QRegularExpression with_rate(
            QStringLiteral("^Programing\\.\\.\\. \\d+(\\.\\d)? (B|KiB|MiB)/s$"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return progress_label() && with_rate.match(progress_label()->text()).hasMatch();
            },
            20000));
        QVERIFY(s.wait_for_log("Verified OK"));
        QTRY_COMPARE(s.progress_window(), nullptr);

        // Program's own result line names its bytes too: only what Verify adds counts.
        const int before_verify = s.log().size();
        s.trigger("actionVerify");
        QTRY_VERIFY(progress_label() && progress_label()->text() == QStringLiteral("Verifying..."));
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // percentage.
        QCOMPARE(progress_bar()->minimum(), 0);
        QCOMPARE(progress_bar()->maximum(), 0);
        // The result must still be absent here, which shows that the busy window was up during the
        // Verify and not after it.
        QVERIFY(!s.log().mid(before_verify).contains("verified 8192 bytes"));
        QVERIFY(s.wait_for_log_after(before_verify, "verified 8192 bytes"));
        QTRY_COMPARE(s.progress_window(), nullptr);
    }

    void verify_reports_a_mismatch_in_red()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        s.open(s.write_file("a.bin", image_files::pattern(256, 4)));
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("Verified OK"));
        // Both images have 256 bytes, so the mismatch can come only from their contents: the chip
        // holds a.bin while b.bin is open.
        s.open(s.write_file("b.bin", image_files::pattern(256, 5)));
        s.trigger("actionVerify");
        QVERIFY(s.wait_for_log("verify failed"));
        QVERIFY(s.log_html().contains("#ff0000"));
    }

    void compare_with_device_data()
    {
        QTest::addColumn<QByteArray>("stuck_cell");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("colour");
        QTest::newRow("after Program") << QByteArray() << "Device matches the image"
                                       << "#008000";
        // The stuck byte keeps its erased value, so Program's own verify fails there too.
        QTest::newRow("stuck cell")
            << QByteArray("0x08000010") << "1 byte differs, first at 0x08000010"
            << "#ff0000";
    }

    void compare_with_device()
    {
        QFETCH(QByteArray, stuck_cell);
        QFETCH(QString, summary);
        QFETCH(QString, colour);
        WindowDriver s;
        if (!stuck_cell.isEmpty())
            s.set_environment("QZSIM_STUCK_CELL", stuck_cell);
        QVERIFY(s.connect());
        // A connection alone does not enable Compare; an open image does, as the check after
        // open() shows.
        QVERIFY(!s.window().findChild<QAction *>("actionCompare")->isEnabled());
        s.open(s.write_file("fw.bin", image_files::pattern(256, 4)));
        QVERIFY(s.window().findChild<QAction *>("actionCompare")->isEnabled());
        s.trigger("actionProgram");
        // Case is ignored so that "Verify Failed" counts as well as "verify failed".
        QTRY_VERIFY_WITH_TIMEOUT(
            s.log().contains(stuck_cell.isEmpty() ? "Verified OK" : "verify failed",
                             Qt::CaseInsensitive),
            20000);
        QTRY_COMPARE(s.progress_window(), nullptr);

        // Kept so that the matching case can show that the Device grid gained no rows.
        const int rows_before = s.grid_model(0)->rowCount();
        s.trigger("actionCompare");
        QVERIFY(s.wait_for_log(summary));
        QVERIFY(s.log_html().contains(colour));
        QTRY_COMPARE(s.progress_window(), nullptr);
        if (stuck_cell.isEmpty()) {
            // The chip's checksums matched: nothing was read, the Device tab stays as it was.
            QVERIFY(s.device_page().document().bytes().isEmpty());
            QCOMPARE(s.grid_model(0)->rowCount(), rows_before);
            return;
        }
        QCOMPARE(s.cell_text(0, 0, 0), QStringLiteral("08000000"));
        QCOMPARE(s.device_page().document().bytes().size(), 256);
        // Row 1, first byte column: 0x08000010.
        const QColor red(255, 160, 160);
        // 256 bytes fill 16 rows of 16. Every cell is checked, so a red mark on a matching byte
        // fails as surely as a missing one on the stuck byte.
        for (int row = 0; row < 16; ++row)
            for (int column = 1; column <= 16; ++column) {
                const bool stuck = row == 1 && column == 1;
                QCOMPARE(s.cell_background(0, row, column).color() == red, stuck);
            }
        QCOMPARE(s.cell_text(0, 1, 1), QStringLiteral("ff"));
    }

    void compare_ends_with_the_reason_when_the_read_is_refused()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        // Nothing answers at these addresses: the read is refused.
        s.open(s.write_file("far.hex",
                            image_files::intel_hex(image_files::pattern(32, 1), 0x60000000)));
        s.trigger("actionCompare");
        QVERIFY(s.wait_for_log("Compare with Device failed"));
        // A refused read must also close the progress window, not only log the reason.
        QTRY_COMPARE(s.progress_window(), nullptr);
    }

    void erase_chip_asks_first()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        const QByteArray data = image_files::pattern(64, 6);
        s.open(s.write_file("e.bin", data));
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("Verified OK"));

        // The answer is set before the trigger because the box is asked and answered during it.
        s.answer_boxes_with(QMessageBox::No);
        s.trigger("actionErase");
        QCOMPARE(
            s.box_texts().last(),
            QStringLiteral("<p style='line-height:30px'>Are you sure to erase the full chip?</p>"));
        QCOMPARE(s.boxes().requests.last().kind, message_boxes::Kind::Question);
        // No is the default button, so pressing Enter by habit does not erase the chip.
        QCOMPARE(s.boxes().requests.last().default_button, QMessageBox::No);
        // An erase would report some time later, so its absence from the log means something only
        // after a wait. The read that follows confirms that the data is still there.
        QTest::qWait(500);
        QVERIFY(!s.log().contains("erased sectors"));
        QVERIFY(s.read("0x08000000", "64", 64));
        QCOMPARE(s.device_page().document().bytes(), data);

        s.answer_boxes_with(QMessageBox::Yes);
        s.trigger("actionErase");
        QVERIFY(s.wait_for_log("erased sectors 0 through 63 on flash bank 0"));
        // Reads 1024 bytes, well past the 64 programmed; erased flash reads as 0xff throughout.
        QVERIFY(s.read("0x08000000", "0x400", 1024));
        QCOMPARE(s.device_page().document().bytes(), QByteArray(1024, '\xff'));
    }

    void program_checks_the_image_first()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        // Connected but with no image open: both actions stop at a message box.
        s.trigger("actionProgram");
        s.trigger("actionVerify");
        const QString path = s.write_file("gone.bin", image_files::pattern(16, 7));
        s.open(path);
        // The file goes after it was opened, so Program has to look for it again when triggered,
        // not rely on the bytes already loaded.
        QFile::remove(path);
        s.trigger("actionProgram");
        QCOMPARE(s.box_texts(),
                 (QStringList{"<p style='line-height:30px'>Please open a binary file</p>",
                              "<p style='line-height:30px'>Please open a binary file</p>",
                              "<p style='line-height:30px'>File not found</p>"}));
        // Verify does not look for the file; the server's complaint reaches the log.
        const QString before = s.log();
        s.trigger("actionVerify");
        // Only the log text added since the trigger is searched, so an earlier mention of the name
        // cannot satisfy the wait.
        QVERIFY(QTest::qWaitFor([&] { return s.log().mid(before.size()).contains("gone.bin"); },
                                10000));
    }
};

// The tests drive real widgets, which need the QApplication that this macro creates.
QTEST_MAIN(TestFlashServer)
#include "test_flash_server.moc"
