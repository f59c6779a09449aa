/*
 * Checks the rules for showing, editing, reading, comparing and flashing memory by calling plain
 * functions with fixed input, without a window or a connection. Table tests take their rows from
 * the function of the same name ending in _data, and Qt Test runs them once per row. The image
 * tests build a FlashImage by hand: its bytes lie end to end, and its ranges say which target
 * address each stretch belongs to. The tests share no state, and the one that needs files makes
 * its own temporary folder.
 */
#include "memory/device_memory_rules.h"
#include "memory/flash_image.h"
#include "memory/hex_grid_rules.h"
#include "memory/image_compare.h"
#include "memory/server_image.h"
#include "server/flash_commands.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

using hex_grid::CellEdit;
Q_DECLARE_METATYPE(CellEdit::Action)

class TestMemoryRules : public QObject {
    Q_OBJECT

private slots:
    // Addresses are eight upper-case digits, bytes two lower-case ones. A row holds 16 bytes, so
    // 17 bytes need a second row, but 0 bytes still count as one row.
    void grid_texts()
    {
        QCOMPARE(hex_grid::address_text(0x08000020), QStringLiteral("08000020"));
        QCOMPARE(hex_grid::address_text(0xfffffff0u), QStringLiteral("FFFFFFF0"));
        QCOMPARE(hex_grid::row_count(0), 1);
        QCOMPARE(hex_grid::row_count(16), 1);
        QCOMPARE(hex_grid::row_count(17), 2);
        // Goes through every byte value; the fill character matters below 0x10, where 10 has to
        // give "0a" and not "a".
        for (int value = 0; value < 256; ++value)
            QCOMPARE(hex_grid::byte_text(static_cast<quint8>(value)),
                     QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')));
    }

    void ascii_column_shows_printable_bytes_only()
    {
        // 32 is the blank and 126 the tilde, the two ends of printable ASCII. 127 and everything
        // from 128 up show as a dot.
        for (int value = 0; value < 256; ++value)
            QCOMPARE(hex_grid::ascii_char(static_cast<quint8>(value)),
                     value >= 32 && value <= 126 ? QChar(value) : QChar('.'));
    }

    // A cell's text is read as a signed 32-bit hex number, with or without 0x, and only its low
    // byte is kept. Text on a cell that has no byte is a different case from text that is no
    // number.
    void cell_edit_rules_data()
    {
        QTest::addColumn<int>("offset"); // the byte the cell shows, -1 for none
        QTest::addColumn<QString>("text");
        QTest::addColumn<CellEdit::Action>("action");
        QTest::addColumn<int>("value");
        // The 17 bytes behind the grid are 0x0a, then 0x10..0x1f.
        QTest::newRow("1FF keeps the low byte") << 0 << "1FF" << CellEdit::Action::Apply << 0xff;
        // -1 is 0xffffffff in 32 bits, so its low byte is ff.
        QTest::newRow("-1 is ff") << 0 << "-1" << CellEdit::Action::Apply << 0xff;
        QTest::newRow("0x1f") << 0 << "0x1f" << CellEdit::Action::Apply << 0x1f;
        QTest::newRow("0X1F, blanks around") << 0 << "  0X1F " << CellEdit::Action::Apply << 0x1f;
        QTest::newRow("+7fffffff") << 0 << "+7fffffff" << CellEdit::Action::Apply << 0xff;
        // The lowest value allowed; its low byte is 00, which differs from the 0a in the cell and
        // is therefore applied.
        QTest::newRow("-80000000 fits") << 0 << "-80000000" << CellEdit::Action::Apply << 0x00;
        // The number is compared, not the text: "A" and "0x0a" both equal the byte already there,
        // so no edit results.
        QTest::newRow("A for 0a") << 0 << "A" << CellEdit::Action::Unchanged << 0x0a;
        QTest::newRow("0x0a for 0a") << 0 << "0x0a" << CellEdit::Action::Unchanged << 0x0a;
        QTest::newRow("g1") << 0 << "g1" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("above 7FFFFFFF") << 0 << "80000000" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("below -80000000") << 0 << "-80000001" << CellEdit::Action::NotANumber << 0;
        // This is 2 to the power of 44, whose low 32 bits are all zero; a parser that dropped the
        // upper bits would take it for a valid 0.
        QTest::newRow("long digits") << 0 << "100000000000" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("empty") << 0 << "" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("prefix alone") << 0 << "0x" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("sign alone") << 0 << "-" << CellEdit::Action::NotANumber << 0;
        QTest::newRow("inner blank") << 0 << "1 2" << CellEdit::Action::NotANumber << 0;
        // Offset 16 is the last of the 17 bytes and 17 the first one outside.
        QTest::newRow("last byte") << 16 << "5" << CellEdit::Action::Apply << 0x05;
        QTest::newRow("past the end") << 17 << "5" << CellEdit::Action::OutOfRange << 0;
        // Blank text where there is no byte is ignored without complaint, while blank text on a
        // real byte is not a number.
        QTest::newRow("past the end, emptied") << 17 << " " << CellEdit::Action::Ignore << 0;
        QTest::newRow("cell without a byte") << -1 << "5" << CellEdit::Action::OutOfRange << 0;
        QTest::newRow("cell without a byte, emptied") << -1 << "" << CellEdit::Action::Ignore << 0;
    }

    void cell_edit_rules()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        QFETCH(CellEdit::Action, action);
        QFETCH(int, value);
        QByteArray bytes(1, 0x0a);
        for (int i = 0; i < 16; ++i)
            bytes.append(static_cast<char>(0x10 + i));
        const CellEdit edit = hex_grid::decide_cell_edit(bytes, offset, text);
        QCOMPARE(edit.action, action);
        // Value and offset are compared only for these two outcomes; in the other rows the 0 in
        // the value column just fills the place.
        if (action == CellEdit::Action::Apply || action == CellEdit::Action::Unchanged) {
            QCOMPARE(int(edit.value), value);
            QCOMPARE(edit.offset, offset);
        }
        // The old byte comes along with the refusal. All rows of this kind use offset 0, which
        // holds 0x0a.
        if (action == CellEdit::Action::NotANumber)
            QCOMPARE(int(edit.old_value), 0x0a);
    }

    // Without any bytes even a valid number is ignored, not reported as out of range as it is
    // beside existing bytes.
    void no_bytes_ignore_every_edit()
    {
        QCOMPARE(hex_grid::decide_cell_edit(QByteArray(), 0, "12").action,
                 CellEdit::Action::Ignore);
    }

    // Unlike a grid cell, these fields read plain digits as decimal and need a lower-case 0x for
    // hex. The result is unsigned and has to fit in 32 bits.
    void read_fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("value");
        QTest::newRow("hex") << "0x08000000" << true << quint32(0x08000000);
        QTest::newRow("upper hex digits") << "0xABCDEF" << true << quint32(0xabcdef);
        QTest::newRow("decimal") << "1024" << true << quint32(1024);
        // Neither octal nor hex: the result is decimal 8000000, which is 0x7A1200 and not the
        // address 0x08000000.
        QTest::newRow("leading zero is decimal") << "08000000" << true << quint32(8000000);
        QTest::newRow("capital X is not hex") << "0X400" << false << quint32(0);
        QTest::newRow("hex digits without prefix") << "ff" << false << quint32(0);
        QTest::newRow("largest") << "0xffffffff" << true << quint32(0xffffffff);
        QTest::newRow("too large hex") << "0x100000000" << false << quint32(0);
        QTest::newRow("too large decimal") << "4294967296" << false << quint32(0);
        QTest::newRow("largest decimal") << "4294967295" << true << quint32(0xffffffff);
        QTest::newRow("empty") << "" << false << quint32(0);
        QTest::newRow("prefix alone") << "0x" << false << quint32(0);
        QTest::newRow("negative") << "-1" << false << quint32(0);
        QTest::newRow("zero") << "0" << true << quint32(0);
    }

    void read_fields()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint32, value);
        // No row expects 12345, so a parser that reported success without storing a value would
        // fail, even in the row for zero.
        quint32 parsed = 12345;
        QCOMPARE(device_memory::parse_read_field(text, &parsed), ok);
        if (ok)
            QCOMPARE(parsed, value);
    }

    // Save As keeps the image's addresses in HEX and S-record; opening the file gives the
    // same image back.
    void image_text_files_read_back_as_the_same_image()
    {
        FlashImage image;
        image.bytes = QByteArray("\x01\x02\x03\xaa\xbb", 5);
        // Each range is address, offset into the bytes, length: the first three bytes belong at
        // 0x08000000, and aa bb, from offset 3, at 0x0800fc00.
        image.ranges = {{0x08000000, 0, 3}, {0x0800fc00, 3, 2}};
        for (const auto format : {ImageTextFormat::IntelHex, ImageTextFormat::SRecord}) {
            const QByteArray file = image_text_file(image, format);
            const FlashImage back = read_flash_image(file, 0);
            QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
            QCOMPARE(back.bytes, image.bytes);
            // Still two ranges: the gap between them was neither filled with padding nor closed
            // up.
            QCOMPARE(back.ranges.size(), 2);
            QCOMPARE(back.ranges.at(1).address, quint64(0x0800fc00));
        }
    }

    // The server refuses an S-record file without an end record; it gets a copy with one,
    // and every other file as it is.
    void server_gets_an_srecord_with_its_end()
    {
        QTemporaryDir dir;
        const QString unended = dir.filePath("cat.s19");
        const QString ended = dir.filePath("ended.s19");
        const QByteArray records("S3090800000001020304E4\nS5030001FB");
        // Each QFile closes at the end of its pass, which flushes the text to disk before
        // path_for_server looks at the files.
        for (const auto &[path, text] : {std::pair<QString, QByteArray>{unended, records},
                                         {ended, records + "\nS70500000000FA\n"}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // The caller owns the folder. A QTemporaryDir deletes its contents when destroyed, so this
        // has to outlive the reading of the copy below.
        std::unique_ptr<QTemporaryDir> folder;
        QString error;
        QCOMPARE(server_image::path_for_server(ended, folder, &error), ended);
        // A file that goes as it is needs no folder, so none is made.
        QVERIFY(!folder);
        const QString copy = server_image::path_for_server(unended, folder, &error);
        QVERIFY2(!copy.isEmpty() && copy != unended, qPrintable(error));
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        // The line break comes first because the records end without one; otherwise the end record
        // would run on in the S5 line.
        QCOMPARE(copied.readAll(), records + "\nS9030000FC\n");
        QFile original(unended);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), records); // the user's file stays as it was
    }

    // Only the last suffix of the file name counts, in either case. A dot in a folder's name does
    // not make a suffix.
    void raw_binary_suffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("raw");
        QTest::newRow("bin") << "/a/fw.bin" << true;
        QTest::newRow("BIN") << "/a/FW.BIN" << true;
        QTest::newRow("hex") << "/a/fw.hex" << false;
        QTest::newRow("elf") << "/a/fw.elf" << false;
        QTest::newRow("axf") << "/a/fw.axf" << false;
        QTest::newRow("no dot") << "/a/fwbin" << false;
        QTest::newRow("last suffix counts") << "/a/fw.bin.hex" << false;
        QTest::newRow("last suffix bin") << "/a/fw.hex.bin" << true;
        QTest::newRow("dot in folder only") << "/a.bin/fw" << false;
    }

    void raw_binary_suffix()
    {
        QFETCH(QString, path);
        QFETCH(bool, raw);
        QCOMPARE(flash_commands::is_raw_binary_image(path), raw);
    }

    // The device bytes are laid out like the image's, so an index is turned into an address
    // through the range that holds it.
    void image_comparison_data()
    {
        // An image of two ranges, 0x08000000..+4 and 0x08000100..+2, laid one after another.
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QVector<quint64>>("differing");
        QTest::addColumn<QString>("summary");
        QTest::newRow("same") << QByteArray("\x01\x02\x03\x04\xaa\xbb", 6) << QVector<quint64>{}
                              << "Device matches the image";
        // Index 5 lies in the second range, which starts at index 4, so the address is 0x08000100
        // + 1.
        QTest::newRow("one in the second range")
            << QByteArray("\x01\x02\x03\x04\xaa\xff", 6) << QVector<quint64>{0x08000101}
            << "1 byte differs, first at 0x08000101";
        QTest::newRow("several, the first range's first")
            << QByteArray("\xff\x02\x03\xff\xff\xbb", 6)
            << QVector<quint64>{0x08000000, 0x08000003, 0x08000100}
            << "3 bytes differ, first at 0x08000000";
        // Only 4 of 6 bytes came back; indexes 4 and 5 count as different, so a short read can
        // never pass as a match.
        QTest::newRow("short read counts the missing bytes")
            << QByteArray("\x01\x02\x03\x04", 4) << QVector<quint64>{0x08000100, 0x08000101}
            << "2 bytes differ, first at 0x08000100";
    }

    void image_comparison()
    {
        QFETCH(QByteArray, device);
        QFETCH(QVector<quint64>, differing);
        QFETCH(QString, summary);
        FlashImage image;
        image.bytes = QByteArray("\x01\x02\x03\x04\xaa\xbb", 6);
        image.ranges = {{0x08000000, 0, 4}, {0x08000100, 4, 2}};
        const ImageComparison comparison = compare_image(image, device);
        QCOMPARE(comparison.differing_addresses, differing);
        QCOMPARE(comparison.matches(), differing.isEmpty());
        QCOMPARE(comparison.summary(), summary);
    }

    // A raw binary carries no addresses, so its commands name 0x08000000; HEX and ELF files bring
    // their own and get none. Each command ends in CR LF, and programming sends targets as a
    // second command.
    void flash_command_texts()
    {
        QCOMPARE(flash_commands::program_command("/tmp/fw.bin"),
                 QStringLiteral("program \"/tmp/fw.bin\" 0x08000000 verify reset\r\ntargets\r\n"));
        QCOMPARE(flash_commands::program_command("/tmp/fw.hex"),
                 QStringLiteral("program \"/tmp/fw.hex\" verify reset\r\ntargets\r\n"));
        // The upper-case suffix still counts as raw binary, while the path keeps its case.
        QCOMPARE(flash_commands::verify_command("/tmp/FW.BIN"),
                 QStringLiteral("flash verify_image \"/tmp/FW.BIN\" 0x08000000\r\n"));
        QCOMPARE(flash_commands::verify_command("/tmp/fw.elf"),
                 QStringLiteral("flash verify_image \"/tmp/fw.elf\"\r\n"));
        QCOMPARE(flash_commands::erase_command(),
                 QStringLiteral("flash erase_sector 0 0 last\r\n"));
    }

    // Inside double quotes Tcl still runs [..] as a command and replaces $x, so brackets, dollar
    // signs, quotes and backslashes each get a backslash. Otherwise the text in brackets would be
    // run as a command.
    void path_is_escaped_for_tcl()
    {
        QCOMPARE(flash_commands::quoted_path("/a b/fw[shutdown]$x\"q\\.bin"),
                 QStringLiteral("\"/a b/fw\\[shutdown\\]\\$x\\\"q\\\\.bin\""));
        QCOMPARE(flash_commands::program_command("/t/a$b.hex"),
                 QStringLiteral("program \"/t/a\\$b.hex\" verify reset\r\ntargets\r\n"));
        // Braces and semicolons have no special meaning inside a quoted Tcl word and stay as they
        // are.
        QCOMPARE(flash_commands::quoted_path("{x};y"), QStringLiteral("\"{x};y\""));
    }
};

QTEST_GUILESS_MAIN(TestMemoryRules)
#include "test_memory_rules.moc"
