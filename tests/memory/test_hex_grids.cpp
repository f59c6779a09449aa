/*
 * Drives the application's main window through its hex grids, the File menu actions and the Read
 * and Write buttons, and checks cells, tab titles, warning boxes, log and files on disk. Each test
 * builds its own WindowDriver with no server, so no state passes from one test to the next. A
 * typical test sets the file dialog's next answer, triggers an action or types into a cell, then
 * compares the grid with the document behind it. The answer has to be set before the action that
 * asks for it. Slots ending in _data supply the rows for the slot of the same name without that
 * ending.
 */
#include "app/memory/qcenteritemmodel.h"
#include "memory/file_checksum.h"
#include "memory/flash_image.h"
#include "settings/view_settings.h"
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// The background expected on a cell whose edit was applied; an edit that was refused or changed
// nothing must leave the cell without a brush.
const QColor edited_colour(207, 255, 212);

// 0x0a, then "ABCDEFGHIJKLMNOP": 17 bytes, the second row holds one byte.
QByteArray seventeen_bytes()
{
    // 0x0a has no printable form, so it shows as a dot in the ASCII column, and typing "A" over it
    // is an edit that changes nothing. The cell_edits rows rely on both.
    QByteArray bytes(1, 0x0a);
    bytes.append("ABCDEFGHIJKLMNOP");
    return bytes;
}

// Returns the path so that a call can be nested inside answer_with. A failed open or a short write
// gives a null string instead. The QFile closes at the end of the function, so the content is
// flushed before the window reads it.
QString write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The marker text for a file that can't be opened keeps a missing file from comparing equal to an
// empty one.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Twenty bytes of firmware: sixteen of code, four of initialised data stored behind them.
const QByteArray firmware = image_files::pattern(20, 5);

// Opens `content` through File > Open, as a binary file of the driver's own.
void open_bytes(WindowDriver &w, const QByteArray &content, const QString &name = "grid.bin")
{
    w.open(w.write_file(name, content));
}

// Builds the part of the log line that describes an image. The size counts stored bytes while the
// range runs from the first to the last address inclusive, so with gaps the two differ: "abcxyz"
// in two pieces has 6 bytes but a range of 0x08000004-0x08000102. The checksum is in hex without
// padding, so leading zeros don't appear.
QString summary(const QByteArray &image_bytes, const QString &range)
{
    return QStringLiteral("image size:%1 bytes, range:%2, checksum:0x%3")
        .arg(image_bytes.size())
        .arg(range)
        .arg(crc16_xmodem(image_bytes.constData(), image_bytes.size()), 0, 16);
}

} // namespace

// Qt Test runs the private slots as test functions, once per data row where a matching _data slot
// exists. A failing QCOMPARE or QVERIFY returns from the slot at once, so anything that must be
// undone has to be undone before the checks.
class TestHexGrids : public QObject {
    Q_OBJECT

private slots:
    void grids_start_with_headers_only()
    {
        WindowDriver w(WindowDriver::Server::None);
        // Index 1 is the grid that opened files fill; both grids must start out the same, before
        // anything is loaded.
        for (int grid : {0, 1}) {
            QAbstractItemModel *model = w.grid_model(grid);
            QCOMPARE(model->metaObject()->className(), "QCenterItemModel");
            QCOMPARE(model->rowCount(), 0);
            QCOMPARE(model->columnCount(), 18);
            QStringList headers;
            // Eighteen columns are one address, sixteen bytes and one text column. Byte n of a row
            // is therefore in column n + 1, an offset that later tests use when they type into
            // cells.
            for (int column = 0; column < 18; ++column)
                headers << model->headerData(column, Qt::Horizontal).toString();
            QCOMPARE(headers, (QStringList{"Address", "0", "1", "2", "3", "4", "5", "6", "7", "8",
                                           "9", "A", "B", "C", "D", "E", "F", "ASCII"}));
            QCOMPARE(w.grid_view(grid)->columnWidth(0), 90);
            QCOMPARE(w.grid_view(grid)->columnWidth(1), 40);
            QCOMPARE(w.grid_view(grid)->columnWidth(16), 40);
            QCOMPARE(w.grid_view(grid)->columnWidth(17), 200);
            QVERIFY(w.grid_view(grid)->verticalHeader()->isHidden());
            // 15 pixels, unless the font asks for taller sections than that.
            const QHeaderView *rows = w.grid_view(grid)->verticalHeader();
            QCOMPARE(rows->defaultSectionSize(), qMax(15, rows->minimumSectionSize()));
            QCOMPARE(w.grid_view(grid)->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        }
    }

    void fill_lays_out_rows_addresses_and_ascii()
    {
        WindowDriver w(WindowDriver::Server::None);
        QByteArray bytes = seventeen_bytes();
        // These six bytes sit on both sides of the printable range: 20 and 7e are shown as
        // themselves, while 7f, 80, ff and 00 become dots. Together with the P at offset 16 and
        // nine of the A's they fill the second row.
        bytes.append(QByteArray::fromHex("20 7e 7f 80 ff 00"));
        bytes.append(QByteArray(26, '\x41'));
        // 49 bytes: rows at 00000000, 00000010, 00000020 and one byte in the fourth row.
        open_bytes(w, bytes);
        QAbstractItemModel *model = w.grid_model(1);
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("00000000"));
        QCOMPARE(w.cell_text(1, 2, 0), QStringLiteral("00000020"));
        QCOMPARE(w.cell_text(1, 3, 0), QStringLiteral("00000030"));
        QCOMPARE(w.cell_text(1, 0, 1), QStringLiteral("0a"));
        QCOMPARE(w.cell_text(1, 0, 2), QStringLiteral("41"));
        // The text column starts with four spaces, so the character for byte n of the row is at
        // position n + 4. The leading dot stands for 0x0a.
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    .ABCDEFGHIJKLMNO"));
        QCOMPARE(w.cell_text(1, 1, 1), QStringLiteral("50"));
        QCOMPARE(w.cell_text(1, 1, 2), QStringLiteral("20"));
        QCOMPARE(w.cell_text(1, 1, 17), QString("    P ~....") + QString(9, 'A'));
        // The short last row: the missing bytes have no text.
        QCOMPARE(w.cell_text(1, 3, 1), QStringLiteral("41"));
        for (int column = 2; column <= 16; ++column)
            QVERIFY(w.cell_text(1, 3, column).isEmpty());
        QCOMPARE(w.cell_text(1, 3, 17), QStringLiteral("    A"));

        // The address and text columns are derived from the bytes and must refuse editing; a byte
        // column must allow it.
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!(model->flags(model->index(0, 17)) & Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(0, 5)) & Qt::ItemIsEditable);
        QCOMPARE(model->data(model->index(0, 17), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignLeft));
        QCOMPARE(model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        QCOMPARE(model->data(model->index(2, 9), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // An invalid index has no row or column, so the alignment rule must not answer as if it
        // were column 0.
        QVERIFY(!model->data(QModelIndex(), Qt::TextAlignmentRole).isValid());

        // A refill replaces the rows.
        open_bytes(w, QByteArray(1, 'z'), "one.bin");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("00000000"));
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    z"));
    }

    // An empty file still gets one row with an address, whereas a closed file has no rows. Text
    // typed there stays in the cell but reaches no byte, sets no marker and raises no box. That
    // differs from typing past the end of a file that has bytes, which is refused as out of range.
    void empty_file_gives_one_row_that_ignores_typing()
    {
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        open_bytes(w, QByteArray());
        QCOMPARE(w.grid_model(1)->rowCount(), 1);
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("00000000"));
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    "));
        w.type(1, 0, 3, "12");
        QCOMPARE(w.cell_text(1, 0, 3), QStringLiteral("12"));
        QVERIFY(w.file_page().document().bytes().isEmpty());
        QVERIFY(!w.file_page().document().is_modified());
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
    }

    // The rows cover parsing, storing and refusing. Text is read as hex, with or without 0x, and
    // the low eight bits are stored, so 1FF and -1 both give ff. An applied edit rewrites the cell
    // as two lower-case digits; a refused one puts the old text back.
    void cell_edits_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cell"); // cell text afterwards
        QTest::addColumn<int>("stored");   // byte afterwards, -1 past the end
        QTest::addColumn<QString>("box");  // the one warning shown, empty for none
        QTest::addColumn<bool>("applied");
        const QString nan = "<p style='line-height:30px'>Please input a number</p>";
        const QString out = "<p style='line-height:30px'>Out of range</p>";
        QTest::newRow("1FF stores ff") << 0 << 1 << "1FF"
                                       << "ff" << 0xff << "" << true;
        QTest::newRow("-1 stores ff") << 0 << 1 << "-1"
                                      << "ff" << 0xff << "" << true;
        QTest::newRow("0x1f stores 1f") << 0 << 1 << "0x1f"
                                        << "1f" << 0x1f << "" << true;
        // Spaces around the number are accepted and don't survive in the cell.
        QTest::newRow("printable value") << 0 << 1 << " 31 "
                                         << "31" << 0x31 << "" << true;
        // The value equals the stored byte, so nothing is applied: no colour, no marker, and the
        // typed text isn't normalised to 0a. The next row shows the same with a prefix.
        QTest::newRow("A for 0a stays as typed") << 0 << 1 << "A"
                                                 << "A" << 0x0a << "" << false;
        QTest::newRow("0x0a for 0a stays as typed") << 0 << 1 << "0x0a"
                                                    << "0x0a" << 0x0a << "" << false;
        QTest::newRow("g1") << 0 << 1 << "g1"
                            << "0a" << 0x0a << nan << false;
        // 80000000 is one more than the largest signed 32-bit value. It is refused as not being a
        // number, although 1FF, which is also too big for a byte, is cut down and stored.
        QTest::newRow("above 7FFFFFFF") << 0 << 1 << "80000000"
                                        << "0a" << 0x0a << nan << false;
        QTest::newRow("emptied cell") << 0 << 1 << ""
                                      << "0a" << 0x0a << nan << false;
        // Row 1, column 1 is offset 16, the last of the seventeen bytes. The next cell is offset
        // 17, equal to the size, and is the first one out of range.
        QTest::newRow("last byte") << 1 << 1 << "7e"
                                   << "7e" << 0x7e << "" << true;
        QTest::newRow("past the end") << 1 << 2 << "5"
                                      << "" << -1 << out << false;
        // The cell was already empty and no byte is behind it, so clearing it is silent, unlike
        // clearing a cell that has a byte.
        QTest::newRow("past the end emptied") << 1 << 2 << ""
                                              << "" << -1 << "" << false;
    }

    void cell_edits()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, cell);
        QFETCH(int, stored);
        QFETCH(QString, box);
        QFETCH(bool, applied);

        // The Device grid keeps its edits for Write: tested against the stand-in
        // (test_memory_server), through the same rules.
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        open_bytes(w, seventeen_bytes());
        w.type(1, row, column, typed);
        const QByteArray &bytes = w.file_page().document().bytes();

        QCOMPARE(w.cell_text(1, row, column), cell);
        QCOMPARE(boxes.texts(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(bytes.size(), 17);
        // Column 1 holds the first byte of a row, hence the minus one: row 1, column 1 gives 16 +
        // 1 - 1 = 16.
        const int offset = row * 16 + column - 1;
        // Rows past the end carry -1 here, because reading at that offset would run off the array.
        if (stored >= 0)
            QCOMPARE(int(quint8(bytes.at(offset))), stored);
        const QBrush background = w.cell_background(1, row, column);
        if (applied) {
            QCOMPARE(background.color(), edited_colour);
            QCOMPARE(background.style(), Qt::SolidPattern);
            QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
            // Position 4 is the row's first byte, after the four leading spaces. This works
            // because each applied row in the data edits column 1; a new applied row for another
            // column would need another position. 0x31 gives "1" and 0x1f gives a dot.
            QCOMPARE(w.cell_text(1, row, 17).mid(4, 1),
                     stored >= 32 && stored <= 126 ? QString(QChar(stored)) : QString("."));
        } else {
            QCOMPARE(background.style(), Qt::NoBrush);
            QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
        }
        // Typing in the File grid must not queue anything for the device.
        QVERIFY(w.device_page().document().edits().isEmpty());
    }

    void model_stays_consistent_during_fills()
    {
        WindowDriver w(WindowDriver::Server::None);
        // The tester follows the model's signals and reports inconsistent inserts, removals or
        // indexes as test failures while the grid grows and shrinks. It is declared after the
        // window, so it is destroyed before the model it watches.
        QAbstractItemModelTester tester(w.grid_model(1),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QByteArray bytes;
        // The cast keeps the low eight bits, so the pattern wraps around. 5000 bytes make 312 full
        // rows and one of eight bytes, 313 in total.
        for (int i = 0; i < 5000; ++i)
            bytes.append(static_cast<char>(i * 7));
        open_bytes(w, bytes);
        QCOMPARE(w.grid_model(1)->rowCount(), 313);
        // The progress window may need the event loop to go away, so this polls instead of
        // checking once.
        QTRY_COMPARE(w.progress_window(), nullptr);
        open_bytes(w, bytes.left(20), "short.bin");
        QCOMPARE(w.grid_model(1)->rowCount(), 2);
        // Row 1, column 4 is offset 19, the last of the twenty bytes. 19 * 7 is 133, so the cell
        // reads 85.
        QCOMPARE(w.cell_text(1, 1, 4), QStringLiteral("%1").arg(quint8(19 * 7), 2, 16, QChar('0')));
    }

    void open_logs_size_and_checksum_and_fills_the_file_grid()
    {
        QTemporaryDir dir;
        // "123456789" is the customary check input for CRC algorithms, and 0x31c3 is the known
        // result for CRC-16/XMODEM. The checksum is thus tested against a fixed value and not
        // against the program's own function.
        const QString path = write_file(dir.filePath("digits.bin"), "123456789");
        WindowDriver w(WindowDriver::Server::None);
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFileOpen");

        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests.first().kind, file_dialogs::Kind::OpenImage);
        QCOMPARE(dialog.requests.first().filter,
                 QStringLiteral("Binary files(*.elf *.axf *.bin *.hex *.s19 *.srec *.mot);;"
                                "All files (*)"));
        QCOMPARE(dialog.requests.first().directory, QStringLiteral("D:/Work/KeilDev/openocd-test"));
        QCOMPARE(w.file_page().path(), path);
        QCOMPARE(w.window().findChild<QLabel *>("status_label")->text(), path);
        QCOMPARE(w.file_page().document().bytes(), QByteArray("123456789"));
        QCOMPARE(w.tabs()->currentIndex(), 1);
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    123456789"));
        // A view left with updates disabled after a fill would hold the right data but never
        // repaint.
        QVERIFY(w.grid_view(1)->updatesEnabled());
        QTRY_COMPARE(w.progress_window(), nullptr);
        QVERIFY(w.log().contains("open file: " + path));
        QVERIFY(w.log().contains("file size:9 bytes, checksum:0x31c3"));
        QVERIFY(w.log_html().contains("0x31c3"));

        // An empty file: size 0, checksum 0x0, one row. Open needs no Close first and
        // clears the File tab's marker.
        w.type(1, 0, 1, "00");
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        dialog.answer_with(write_file(dir.filePath("empty.hex"), QByteArray()));
        w.trigger("actionFileOpen");
        // The space after 0x0 matters: without it the check would also accept any longer checksum
        // that starts with 0.
        QVERIFY(w.log().contains("file size:0 bytes, checksum:0x0 "));
        QCOMPARE(w.grid_model(1)->rowCount(), 1);
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
    }

    void failed_or_cancelled_open_keeps_the_grid()
    {
        QTemporaryDir dir;
        WindowDriver w(WindowDriver::Server::None);
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(write_file(dir.filePath("a.bin"), QByteArray(20, 'q')));
        w.trigger("actionFileOpen");
        QCOMPARE(w.grid_model(1)->rowCount(), 2);

        // An empty path is how the dialog reports Cancel.
        dialog.answer_with(QString());
        w.trigger("actionFileOpen");
        QCOMPARE(w.file_page().path(), dir.filePath("a.bin"));

        // A file that cannot be read is refused with a box; the open image stays as it was.
        MessageBoxRecorder &boxes = w.boxes();
        const QString missing = dir.filePath("gone.bin");
        dialog.answer_with(missing);
        // Taken before the attempt, because a refused open must add nothing to the log, not even
        // the line that names the file.
        const QString log_before = w.log();
        w.trigger("actionFileOpen");
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>Can not read file " +
                                            missing + ": No such file or directory</p>"});
        QCOMPARE(w.file_page().path(), dir.filePath("a.bin"));
        QCOMPARE(w.window().findChild<QLabel *>("status_label")->text(), dir.filePath("a.bin"));
        QCOMPARE(w.log(), log_before);
        QCOMPARE(w.file_page().document().bytes(), QByteArray(20, 'q'));
        QCOMPARE(w.grid_model(1)->rowCount(), 2);
    }

    void close_returns_to_the_start_state_and_detaches_the_grid()
    {
        QTemporaryDir dir;
        const QString path = write_file(dir.filePath("a.bin"), QByteArray(20, 'q'));
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFileOpen");
        // The edit sets the marker first, so that the title check below shows Close clearing it.
        w.type(1, 0, 1, "00");
        w.trigger("actionFileClose");
        QVERIFY(w.log().contains("Close file: " + path));
        QVERIFY(w.file_page().path().isEmpty());
        QVERIFY(w.file_page().document().bytes().isEmpty());
        QCOMPARE(w.grid_model(1)->rowCount(), 0);
        QCOMPARE(w.window().findChild<QLabel *>("status_label")->text(),
                 QStringLiteral("KelvoryTech 32bit Tool."));
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));

        // Detached and empty: typing reaches no cell and no edit rule.
        w.type(1, 0, 1, "zz");
        QCOMPARE(w.grid_model(1)->rowCount(), 0);
        QVERIFY(boxes.texts().isEmpty());
    }

    void file_edits_stay_off_the_disk_until_saved()
    {
        QTemporaryDir dir;
        const QString image = write_file(dir.filePath("fw.bin"), seventeen_bytes());
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(image);
        w.trigger("actionFileOpen");
        // Column 3 is the byte at offset 2, which was "B". The edit changes the document in memory
        // while the file on disk keeps its seventeen original bytes.
        w.type(1, 0, 3, "5a");
        QCOMPARE(int(w.file_page().document().bytes().at(2)), 0x5a);
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        QVERIFY(w.device_page().document().edits().isEmpty());
        QCOMPARE(read_file(image), seventeen_bytes());

        const QString copy = dir.filePath("copy.bin");
        dialog.answer_with(copy);
        w.trigger("actionFileSaveAs");
        QCOMPARE(dialog.requests.last().kind, file_dialogs::Kind::SaveBinary);
        QCOMPARE(dialog.requests.last().caption, QStringLiteral("Save file data as..."));
        QCOMPARE(dialog.requests.last().directory, dir.path()); // where the image was opened
        QCOMPARE(dialog.requests.last().filter, QStringLiteral("Binary Files (*.bin)"));
        QCOMPARE(read_file(copy), w.file_page().document().bytes());
        QCOMPARE(read_file(image), seventeen_bytes());
        // Saving a copy clears the marker, but the open path remains the original image, which
        // still holds the old bytes.
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
        QCOMPARE(w.file_page().path(), image);
        QVERIFY(boxes.texts().isEmpty());
    }

    void save_as_needs_bytes_and_follows_the_current_tab()
    {
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        // With nothing to save, the warning comes before any file dialog is asked for.
        w.trigger("actionFileSaveAs");
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>No data for save</p>"});
        QVERIFY(dialog.requests.isEmpty());

        // The Device tab saves the device's bytes, not the open file's (the device block's
        // own save is tested against the stand-in, test_memory_server).
        open_bytes(w, "file");
        // Opening a file switches to the File tab, so the Device tab has to be chosen by hand
        // here.
        w.tabs()->setCurrentIndex(0);
        w.trigger("actionFileSaveAs");
        const QString no_data = "<p style='line-height:30px'>No data for save</p>";
        QCOMPARE(boxes.texts(), (QStringList{no_data, no_data}));
        // The one recorded request is the open above. A save that asked for a name before checking
        // for bytes would have added a second.
        QVERIFY(dialog.requests.size() == 1 &&
                dialog.requests.last().kind == file_dialogs::Kind::OpenImage);

        // The File tab saves the file's; Cancel writes nothing.
        QTemporaryDir dir;
        dialog.answer_with(QString());
        w.tabs()->setCurrentIndex(1);
        w.trigger("actionFileSaveAs");
        QCOMPARE(dialog.requests.last().caption, QStringLiteral("Save file data as..."));
        QCOMPARE(boxes.texts().size(), 2);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void failed_save_keeps_the_old_file_and_the_marker_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("limit_file_size");
        QTest::addColumn<QString>("refusal");
        // Both fail for root as well: a folder that is a regular file, and a write that runs
        // out of room half way (the file size limit stands in for a full disk).
        QTest::newRow("folder is a file") << "plain/out.bin" << false << "Can not open file %1";
        QTest::newRow("write cut short")
            << "old.bin" << true << "Can not write file %1: File too large";
    }

    // A save that fails, whether at opening or part of the way through writing, must leave the
    // earlier file whole, keep the unsaved marker and leave no partial file in the folder.
    void failed_save_keeps_the_old_file_and_the_marker()
    {
        QFETCH(QString, target);
        QFETCH(bool, limit_file_size);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        write_file(dir.filePath("plain"), "not a folder");
        const QByteArray old_content = "old content";
        write_file(dir.filePath("old.bin"), old_content);
        const QString path = dir.filePath(target);

        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        // 256 KiB is far above the 4096-byte limit set below, so the write is certain to be cut
        // short in that row.
        open_bytes(w, QByteArray(256 * 1024, 'n'));
        dialog.answer_with(path);
        w.type(1, 0, 1, "00");
        w.tabs()->setCurrentIndex(1);

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Exceeding the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with "File too large" instead, and the program can report
        // it.
        auto *previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (limit_file_size) {
            rlimit small = saved;
            // Lowering just the soft limit lets the process raise it again afterwards; a lowered
            // hard limit couldn't be undone without privileges.
            small.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        w.trigger("actionFileSaveAs");
        // Limit and handler go back before the comparisons, since a failed comparison leaves the
        // function and later tests would then run under the small limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);

        QCOMPARE(boxes.texts(),
                 QStringList{"<p style='line-height:30px'>" + refusal.arg(path) + "</p>"});
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        QCOMPARE(read_file(dir.filePath("old.bin")), old_content);
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"old.bin", "plain"}));
    }

    // The same twenty bytes come in several formats and must give the same rows and summary. They
    // occupy 0x08000000 to 0x08000013, which is two rows.
    void flash_image_places_the_file_at_its_flash_addresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("summary");
        const QStringList two_rows{"08000000", "08000010"};
        const QString same = summary(firmware, "0x08000000-0x08000013");
        image_files::ElfSegment text{1, 0x08000000, 0x08000000, firmware.left(16), 0};
        // This segment carries two addresses, 0x20000000 and 0x08000010. The expected result puts
        // its four bytes at the second, right behind the code, and the 32 at the end adds nothing
        // to the size.
        image_files::ElfSegment data{1, 0x20000000, 0x08000010, firmware.mid(16), 32};
        QTest::newRow("bin") << "fw.bin" << firmware << two_rows << same;
        QTest::newRow("hex") << "fw.hex" << image_files::intel_hex(firmware, 0x08000000) << two_rows
                             << same;
        QTest::newRow("s19") << "fw.s19" << image_files::srecord(firmware, 0x08000000) << two_rows
                             << same;
        QTest::newRow("elf, data stored apart")
            << "fw.elf" << image_files::elf32({text, data}) << two_rows << same;
        // The type 4 record supplies the upper half of the addresses, 0x0800. "abc" then starts at
        // 0x08000004, whose row address is rounded down to 08000000, and "xyz" at 0x08000100. Rows
        // in the gap between them are left out of the grid.
        QTest::newRow("hex with a gap")
            << "gap.hex"
            << image_files::hex_record(4, 0, QByteArray::fromHex("0800")) +
                   image_files::hex_record(0, 0x0004, "abc") +
                   image_files::hex_record(0, 0x0100, "xyz") + image_files::hex_record(1, 0, {})
            << QStringList{"08000000", "08000100"} << summary("abcxyz", "0x08000004-0x08000102");
        // The content is the same as in the "bin" row, but under another extension it is placed at
        // 0 instead of 0x08000000.
        QTest::newRow("other binary at 0")
            << "fw.img" << firmware << QStringList{"00000000", "00000010"}
            << summary(firmware, "0x00000000-0x00000013");
    }

    void flash_image_places_the_file_at_its_flash_addresses()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        // From here on this local hides the helper function of the same name.
        QFETCH(QString, summary);
        QTemporaryDir dir;
        const QString path = write_file(dir.filePath(name), content);
        WindowDriver w(WindowDriver::Server::None);
        QAbstractItemModelTester tester(w.grid_model(1),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFileOpen");
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("00000000"));
        QVERIFY(!w.log().contains("image size"));

        // Switched on with a file open: the grid shows the image and the log its figures.
        w.trigger("actionFlashImage");
        QCOMPARE(w.grid_addresses(1), rows);
        QVERIFY2(w.log().contains(summary), qPrintable(w.log()));
        // The document's bytes remain those of the file, such as the HEX text, even while the grid
        // shows the decoded image.
        QCOMPARE(w.file_page().document().bytes(), content);

        // Opened while on: one line gives the file's figures and the image's.
        w.trigger("actionFileOpen");
        QCOMPARE(w.grid_addresses(1), rows);
        QVERIFY(w.log().contains(QStringLiteral("file size:%1 bytes").arg(content.size())));
        QVERIFY(w.log().contains(" " + summary));

        // Switched off: the file's bytes from 00000000 again.
        w.trigger("actionFlashImage");
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("00000000"));
        // Adding 15 before dividing rounds up to whole rows: twenty bytes give 35 / 16 = 2. The
        // count follows the file's length, so a HEX text takes more rows than its image.
        QCOMPARE(w.grid_model(1)->rowCount(), (content.size() + 15) / 16);
    }

    void image_edits_and_save_as_give_the_flat_image()
    {
        QTemporaryDir dir;
        // Without a type 4 record the addresses start at 0. "ab" takes 0 and 1, "cd" takes 4 and
        // 5, and the two cells between them stay blank.
        const QByteArray hex = image_files::hex_record(0, 0x0000, "ab") +
                               image_files::hex_record(0, 0x0004, "cd") +
                               image_files::hex_record(1, 0, {});
        const QString path = write_file(dir.filePath("fw.hex"), hex);
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFlashImage");
        w.trigger("actionFileOpen");
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    ab  cd"));

        // The edit rules hold in the image; a cell between its ranges shows no byte.
        w.type(1, 0, 2, "7a");
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    az  cd"));
        QCOMPARE(w.cell_background(1, 0, 2).color(), edited_colour);
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File *"));
        w.type(1, 0, 3, "11");
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>Out of range</p>"});
        QCOMPARE(w.cell_text(1, 0, 3), QString());
        // Edits made in the image view don't alter the HEX text that was opened.
        QCOMPARE(w.file_page().document().bytes(), hex);

        const QString copy = dir.filePath("flat.bin");
        dialog.answer_with(copy);
        w.trigger("actionFileSaveAs");
        // A flat file can't leave holes, so the two missing bytes are written as 0xff. The literal
        // is split because a hex escape takes as many hex digits as follow it, and the c and d of
        // "cd" would be read as part of the number.
        QCOMPARE(read_file(copy), QByteArray("az\xff\xff"
                                             "cd"));
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
    }

    // The extension of the chosen name decides the format, regardless of case, and an unknown
    // extension gives a flat binary.
    void image_save_as_keeps_the_addresses_in_the_chosen_format_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format"); // "hex", "srec" or "bin"
        QTest::newRow(".hex") << "copy.hex"
                              << "hex";
        QTest::newRow(".s19") << "copy.s19"
                              << "srec";
        QTest::newRow("upper-case .SREC") << "COPY.SREC"
                                          << "srec";
        QTest::newRow(".mot") << "copy.mot"
                              << "srec";
        QTest::newRow(".bin") << "copy.bin"
                              << "bin";
        QTest::newRow("other extension") << "copy.img"
                                         << "bin";
    }

    void image_save_as_keeps_the_addresses_in_the_chosen_format()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QTemporaryDir dir;
        // "ab" at 0x08000000 and "cd" at 0x08000400: two ranges with a gap between them.
        const QByteArray hex = image_files::hex_record(4, 0, QByteArray::fromHex("0800")) +
                               image_files::hex_record(0, 0x0000, "ab") +
                               image_files::hex_record(0, 0x0400, "cd") +
                               image_files::hex_record(1, 0, {});
        const QString path = write_file(dir.filePath("fw.hex"), hex);
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFlashImage");
        w.trigger("actionFileOpen");
        w.type(1, 0, 1, "7a");

        const QString copy = dir.filePath(name);
        dialog.answer_with(copy);
        w.trigger("actionFileSaveAs");
        QCOMPARE(dialog.requests.last().kind, file_dialogs::Kind::SaveImage);
        QCOMPARE(dialog.requests.last().filter,
                 QStringLiteral("Binary Files (*.bin);;Intel HEX (*.hex);;"
                                "S-record (*.s19 *.srec *.mot)"));
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(w.tabs()->tabText(1), QStringLiteral("File"));
        const QByteArray saved = read_file(copy);
        if (format == "bin") {
            // The second range starts 0x400 after the first, which is two bytes long, leaving
            // 0x400 - 2 = 0x3fe bytes to fill. The file begins at the image's first address, with
            // nothing in front for the 0x08000000 before it.
            QCOMPARE(saved, QByteArray("zb") + QByteArray(0x3fe, '\xff') + QByteArray("cd"));
            return;
        }
        // Read back as Open reads it: the edited bytes at the image's own addresses.
        QCOMPARE(saved.at(0), format == "hex" ? ':' : 'S');
        // The second argument is 0, yet the ranges below must start at 0x08000000, so the
        // addresses can come just from the saved records.
        const FlashImage back = read_flash_image(saved, 0);
        QCOMPARE(back.error, QString());
        QCOMPARE(back.bytes, QByteArray("zbcd"));
        // Two ranges, not one, show that the gap wasn't filled in as it is for a flat binary.
        QCOMPARE(back.ranges.size(), 2);
        QCOMPARE(back.ranges[0].address, quint64(0x08000000));
        QCOMPARE(back.ranges[0].size, 2);
        QCOMPARE(back.ranges[1].address, quint64(0x08000400));
        QCOMPARE(back.ranges[1].size, 2);
    }

    void a_broken_image_names_its_line_and_shows_nothing()
    {
        QTemporaryDir dir;
        QByteArray hex = image_files::intel_hex("abc", 0x08000000);
        // The first line, with its line end, is 17 characters long, so a search from 20 starts
        // inside the second record and finds that record's end. One step back is the last digit of
        // its checksum.
        const int digit = hex.indexOf("\r\n", 20) - 1; // the data record's checksum, line 2
        // Whatever the digit was, the new one differs, so the checksum is sure to be wrong.
        hex[digit] = hex.at(digit) == '0' ? '1' : '0';
        const QString path = write_file(dir.filePath("bad.hex"), hex);
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(path);
        w.trigger("actionFlashImage");
        w.trigger("actionFileOpen");
        QVERIFY2(w.log().contains("not an image: line 2: checksum"), qPrintable(w.log()));
        QVERIFY(w.log_html().contains("#ff0000"));
        // A damaged file shows no rows at all, not even for records before the bad one, and Save
        // As then treats it as having no data.
        QCOMPARE(w.grid_model(1)->rowCount(), 0);
        w.trigger("actionFileSaveAs");
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>No data for save</p>"});

        // The file's own bytes are still there to look at.
        w.trigger("actionFlashImage");
        // The first sixteen characters of the text are the whole address record and its carriage
        // return, which appears as the final dot.
        QCOMPARE(w.cell_text(1, 0, 17), QStringLiteral("    :020000040800F2."));
    }

    void flash_image_choice_is_remembered()
    {
        WindowDriver w(WindowDriver::Server::None);
        QVERIFY(!w.action("actionFlashImage")->isChecked());
        w.trigger("actionFlashImage");
        // The choice must come back from the settings file after the window is reopened, so both
        // the file and the new window's action are checked.
        w.reopen();
        QVERIFY(read_flash_image_view(w.settings_path()));
        QTemporaryDir dir;
        QVERIFY(w.action("actionFlashImage")->isChecked());
        FileDialogAnswer &dialog = w.dialog();
        dialog.answer_with(write_file(dir.filePath("fw.bin"), firmware));
        w.trigger("actionFileOpen");
        // The file is opened without touching the action again, which shows that the restored
        // choice affects the grid and not just the check mark.
        QCOMPARE(w.cell_text(1, 0, 0), QStringLiteral("08000000"));
        w.trigger("actionFlashImage");
        // Switching off is stored right away, without the window having to close.
        QVERIFY(!read_flash_image_view(w.settings_path()));
    }

    // Each row gets past one more check than a simpler mistake would: address, then size, then
    // size above zero, then connection. The expected box tells which check stopped the read.
    void read_checks_its_fields_before_the_connection_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("box");
        QTest::newRow("bad address") << "0xzz"
                                     << "0"
                                     << "Invalid Address";
        // The address is accepted despite its spaces and capital X, since the complaint is about
        // the size; a capital X in the size is refused.
        QTest::newRow("address capital X") << " 0X08000000 "
                                           << "0X400"
                                           << "Invalid Size";
        QTest::newRow("bad size") << "0x08000000"
                                  << "4k"
                                  << "Invalid Size";
        // The address has no 0x prefix and is still accepted, so the zero size is what gets
        // reported.
        QTest::newRow("zero size") << "08000000"
                                   << "0x0"
                                   << "Size must be greater than 0";
        QTest::newRow("not connected") << "0x20000000"
                                       << "1024"
                                       << "Please connect to device";
    }

    void read_checks_its_fields_before_the_connection()
    {
        QFETCH(QString, address);
        QFETCH(QString, size);
        QFETCH(QString, box);
        WindowDriver w(WindowDriver::Server::None);
        MessageBoxRecorder &boxes = w.boxes();
        w.window().findChild<QLineEdit *>("lineEditAddress")->setText(address);
        w.window().findChild<QLineEdit *>("lineEditSize")->setText(size);
        w.click("pushButtonRead");
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>" + box + "</p>"});
        // A refused read must leave the device document untouched, the button usable and no
        // progress window open.
        QCOMPARE(w.device_page().document().layout(), ByteDocument::Layout::Empty);
        QVERIFY(w.button("pushButtonRead")->isEnabled());
        QCOMPARE(w.progress_window(), nullptr);
    }

    // There is no connection here either, but the box is about missing edits, so Write looks for
    // edits before it looks for a device.
    void write_needs_edits()
    {
        WindowDriver w(WindowDriver::Server::None);
        w.click("pushButtonWrite");
        QCOMPARE(w.box_texts(),
                 QStringList{"<p style='line-height:30px'>No data need to write</p>"});
        QVERIFY(w.button("pushButtonWrite")->isEnabled());
    }
};

// Supplies main with a QApplication, which widgets need. The moc output has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestHexGrids)
#include "test_hex_grids.moc"
