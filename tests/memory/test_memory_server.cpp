// The Device tab's read, write and save against the debug-server stand-in.
#include "support/window_driver.h"

#include <QtTest>

namespace {

// The background of an edit not yet written to the device. A written edit turns white, and a cell
// without an edit has no brush at all.
const QColor edited_colour(207, 255, 212);

// An unreadable file gives a marker text and not an empty array, so that it can't be taken for an
// empty file in a comparison.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Grid 0 is the Device tab. Column 0 holds the row's address, columns 1 to 16 the bytes and column
// 17 their characters, so a cell's offset is row * 16 + column - 1. Row 2, column 4 is offset
// 0x23, for example. Each test drives a window of its own.
class TestMemoryServer : public QObject {
    Q_OBJECT

private slots:
    void sram_edits_are_written_and_read_back()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        // The address is taken with blanks around it and a capital X, whereas the size field
        // refuses 0X10 in read_checks_fields_while_connected. Size 0x20 here and 32 in the second
        // read mean the same.
        QVERIFY(s.read(" 0X20000000 ", "0x20", 32));
        QCOMPARE(s.cell_text(0, 0, 0), QStringLiteral("20000000"));
        QCOMPARE(s.cell_text(0, 1, 0), QStringLiteral("20000010"));
        QVERIFY(s.log().contains("32 bytes read"));

        QAbstractItemModel *model = s.grid_model(0);
        model->setData(model->index(0, 1), "12");
        // The last byte of the block: row 1, column 16 is offset 31, address 0x2000001f.
        model->setData(model->index(1, 16), "0xab");
        QCOMPARE(s.device_page().document().edits().size(), 2);
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        // A successful byte write gets no reply; the button comes back when all are written.
        QTRY_VERIFY(s.button("pushButtonWrite")->isEnabled());
        QTRY_COMPARE(s.progress_window(), nullptr);
        // Written edits stay in the document, now white, until the next read replaces the block.
        // The count of edits is therefore not the count of pending writes; unwritten_edit_count()
        // gives that.
        QCOMPARE(s.cell_background(0, 0, 1).color(), QColor(Qt::white));
        QCOMPARE(s.cell_background(0, 1, 16).color(), QColor(Qt::white));
        QCOMPARE(s.device_page().document().edits().size(), 2);

        // Edits already written are dropped without a question, which the empty box_texts() below
        // confirms. The values shown afterwards come from the device, not from the grid's own
        // memory of them.
        QVERIFY(s.read("0x20000000", "32", 32));
        QVERIFY(s.device_page().document().edits().isEmpty());
        QCOMPARE(s.cell_text(0, 0, 1), QStringLiteral("12"));
        QCOMPARE(s.cell_text(0, 1, 16), QStringLiteral("ab"));
        QCOMPARE(int(quint8(s.device_page().document().bytes().at(31))), 0xab);
        QCOMPARE(s.cell_background(0, 0, 1).style(), Qt::NoBrush);
        QCOMPARE(s.window().findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device"));
        QVERIFY(s.box_texts().isEmpty());

        // Nothing pending after the new read.
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        QCOMPARE(s.box_texts(),
                 QStringList{"<p style='line-height:30px'>No data need to write</p>"});
    }

    // The hex grids' edit rules on the Device grid: what they apply is a pending write at its
    // target address, kept in address order, one per address; what they refuse is none.
    void device_edits_are_pending_writes_by_address()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x20000000", "0x40", 64));
        // The higher address is typed first and then typed again, to show that the order of typing
        // does not matter and that the later value replaces the earlier one.
        s.type(0, 2, 4, "11");
        s.type(0, 0, 1, "22");
        s.type(0, 2, 4, "33");
        // Refused text leaves the old 00 in the cell, makes no edit and gives it no colour.
        s.type(0, 1, 1, "g1");
        QCOMPARE(s.box_texts(),
                 QStringList{"<p style='line-height:30px'>Please input a number</p>"});
        QCOMPARE(s.cell_text(0, 1, 1), QStringLiteral("00"));

        const QMap<quint32, PendingEdit> &edits = s.device_page().document().edits();
        // QMap keeps its keys sorted, so 0x20000000 comes first although it was typed second. The
        // refused cell at 0x20000010 is missing.
        QCOMPARE(edits.keys(), (QList<quint32>{0x20000000, 0x20000023}));
        const PendingEdit edit = edits.value(0x20000023);
        QCOMPARE(edit.offset, qint64(0x23));
        QCOMPARE(edit.address, quint32(0x20000023));
        QCOMPARE(int(edit.value), 0x33);
        QVERIFY(!edit.written);
        // The edit is in the block's bytes at once, before any write, so the grid and Save As show
        // it too.
        QCOMPARE(int(quint8(s.device_page().document().bytes().at(0x23))), 0x33);
        QCOMPARE(s.cell_text(0, 2, 4), QStringLiteral("33"));
        // The row's characters start at index 4 of the text. The bytes at 0x20 to 0x22 show as
        // dots, and the typed 0x33 is the character 3.
        QCOMPARE(s.cell_text(0, 2, 17).mid(4, 4), QStringLiteral("...3"));
        QCOMPARE(s.cell_background(0, 2, 4).color(), edited_colour);
        QCOMPARE(s.cell_background(0, 1, 1).style(), Qt::NoBrush);
        QCOMPARE(s.tabs()->tabText(0), QStringLiteral("Device *"));
    }

    // Edits typed while connected stay after Disconnect, unwritten, and Write asks for a
    // connection again.
    void write_needs_a_connection()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x20000000", "4", 4));
        s.type(0, 0, 1, "1");
        // The edit has to be made before this, since the block to edit comes from a read and that
        // needs the connection.
        QVERIFY(s.disconnect());
        s.click("pushButtonWrite");
        QCOMPARE(s.box_texts(),
                 QStringList{"<p style='line-height:30px'>Please connect to device</p>"});
        QVERIFY(s.button("pushButtonWrite")->isEnabled());
        QCOMPARE(s.cell_background(0, 0, 1).color(), edited_colour);
        QCOMPARE(s.device_page().document().unwritten_edit_count(), 1);
    }

    // A refused write must not look like a finished one: the edit keeps its colour and stays
    // unwritten, so it can be written again and is asked about before a read drops it.
    void refused_flash_byte_write_is_reported_and_stays_marked()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x08000000", "0x10", 16));
        QAbstractItemModel *model = s.grid_model(0);
        const quint8 old = quint8(s.device_page().document().bytes().at(4));
        // One more than the old value, so the edit always changes something; the same value would
        // make no edit and nothing to write. The cast wraps ff to 00. Column 5 is offset 4, hence
        // the 0x08000004 in the log.
        model->setData(model->index(0, 5), QString::number(quint8(old + 1), 16));
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        QVERIFY(s.wait_for_log("Failed to write memory at 0x08000004"));
        QVERIFY(s.log_html().contains("#ff0000"));
        // The colour is waited for, since the log line may come before the grid is updated.
        QTRY_COMPARE(s.cell_background(0, 0, 5).color(), edited_colour);
        QVERIFY(s.button("pushButtonWrite")->isEnabled());
        QCOMPARE(s.device_page().document().edits().size(), 1);
        QCOMPARE(s.device_page().document().unwritten_edit_count(), 1);

        // Flash kept its old value; the refused edit is not dropped without asking.
        s.answer_boxes_with(QMessageBox::Discard);
        QVERIFY(s.read("0x08000000", "0x10", 16));
        QVERIFY(s.box_texts().last().contains("Read will drop 1 edit in the Device tab"));
        // The old byte is back, which shows that the refused value never reached the device.
        QCOMPARE(quint8(s.device_page().document().bytes().at(4)), old);
    }

    void refused_read_is_reported_and_read_comes_back()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        s.window().findChild<QLineEdit *>("lineEditAddress")->setText("0x30000000");
        s.window().findChild<QLineEdit *>("lineEditSize")->setText("0x10");
        QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        // The button is off from the click until the reply, so a second read can't be started in
        // between. A failed read has to switch it on again, or no further read would be possible.
        QVERIFY(!s.button("pushButtonRead")->isEnabled());
        QVERIFY(s.wait_for_log("Failed to read memory at 0x30000000"));
        QTRY_VERIFY(s.button("pushButtonRead")->isEnabled());
        QCOMPARE(s.progress_window(), nullptr);
        // A failed first read leaves the document empty; there is no half-filled block.
        QVERIFY(s.device_page().document().bytes().isEmpty());
        QVERIFY(s.log_html().contains("#ff0000"));
        QVERIFY(!s.log().contains("bytes read"));
    }

    void read_checks_fields_while_connected_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("box");
        QTest::newRow("address") << "0x8000000g"
                                 << "0x10"
                                 << "Invalid Address";
        QTest::newRow("size") << "0x08000000"
                              << "0X10"
                              << "Invalid Size";
        // 0 is a valid number for the field's parser, so it needs a check and a message of its
        // own.
        QTest::newRow("zero") << "0x08000000"
                              << "0"
                              << "Size must be greater than 0";
    }

    void read_checks_fields_while_connected()
    {
        QFETCH(QString, address);
        QFETCH(QString, size);
        QFETCH(QString, box);
        WindowDriver s;
        QVERIFY(s.connect());
        // Puts a block on show first, so that the test can tell that refused fields leave it as it
        // was.
        QVERIFY(s.read("0x20000000", "4", 4));
        const QByteArray shown = s.device_page().document().bytes();
        const int log_before = s.log().size();
        s.window().findChild<QLineEdit *>("lineEditAddress")->setText(address);
        s.window().findChild<QLineEdit *>("lineEditSize")->setText(size);
        QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        QCOMPARE(s.box_texts(), QStringList{"<p style='line-height:30px'>" + box + "</p>"});
        QCOMPARE(s.device_page().document().bytes(), shown);
        QCOMPARE(s.cell_text(0, 0, 0), QStringLiteral("20000000"));
        QVERIFY(s.button("pushButtonRead")->isEnabled());
        QCOMPARE(s.progress_window(), nullptr);
        // Leaves time for a read that was sent by mistake to be answered; without the wait the log
        // would be clean simply because no reply had come yet.
        QTest::qWait(300);
        QVERIFY(!s.log().mid(log_before).contains("bytes read"));
    }

    // Three actions with two answers each make six rows. The name goes into the question's text
    // word for word, so it has to match the action's wording there.
    void unwritten_edits_are_dropped_only_when_the_user_agrees_data()
    {
        QTest::addColumn<QString>("action"); // as the question names it
        QTest::addColumn<bool>("discard");
        for (const char *action : {"Read", "Compare with Device", "Exit"}) {
            QTest::addRow("%s, kept", action) << action << false;
            QTest::addRow("%s, discarded", action) << action << true;
        }
    }

    void unwritten_edits_are_dropped_only_when_the_user_agrees()
    {
        QFETCH(QString, action);
        QFETCH(bool, discard);
        WindowDriver s;
        QVERIFY(s.connect());
        // An image the blank chip does not hold, so that Compare reads it into the Device tab.
        s.open(s.write_file("fw.bin", QByteArray(32, 'i')));
        // After the image is opened this fills the Device tab from SRAM, and the two edits below
        // make the tab hold something that can be lost.
        QVERIFY(s.read("0x20000000", "0x10", 16));
        QAbstractItemModel *model = s.grid_model(0);
        model->setData(model->index(0, 1), "12");
        model->setData(model->index(0, 2), "34");
        QTabWidget *tabs = s.window().findChild<QTabWidget *>("tabWidget");
        QCOMPARE(tabs->tabText(0), QStringLiteral("Device *"));
        const QString log_before = s.log();
        // Forgets earlier boxes, so that the count of 1 below stands for the question of this
        // action alone.
        s.boxes().requests.clear();
        s.answer_boxes_with(discard ? QMessageBox::Discard : QMessageBox::Cancel);

        // close() returns false when the window refuses to close, as it must after Cancel.
        bool closed = false;
        if (action == "Read")
            QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        else if (action == "Compare with Device")
            s.trigger("actionCompare");
        else
            closed = s.window().close();

        // Exactly one question, so no action asks twice. It counts the edits, with the plural for
        // two; the refused flash write above gets "1 edit".
        QCOMPARE(s.boxes().requests.size(), 1);
        const message_boxes::Request &question = s.boxes().requests.first();
        QCOMPARE(question.kind, message_boxes::Kind::Question);
        QCOMPARE(question.default_button, QMessageBox::Cancel); // Enter keeps the edits
        QCOMPARE(question.text,
                 "<p style='line-height:30px'>" + action +
                     " will drop 2 edits in the Device tab not written to the device. Discard "
                     "them?</p>");
        if (!discard) {
            // Nothing of the action happened: the edits, the grid and the session are as before.
            QTest::qWait(300);
            QCOMPARE(s.log(), log_before);
            QVERIFY(!closed);
            QVERIFY(s.session()->is_connected());
            QCOMPARE(s.device_page().document().unwritten_edit_count(), 2);
            QCOMPARE(s.cell_text(0, 0, 1), QStringLiteral("12"));
            QCOMPARE(s.cell_background(0, 0, 1).color(), edited_colour);
            QCOMPARE(tabs->tabText(0), QStringLiteral("Device *"));
            QVERIFY(s.button("pushButtonRead")->isEnabled());
            return;
        }
        // After Exit there is no new block to look at; what counts is that the session has ended
        // along with the window.
        if (action == "Exit") {
            QVERIFY(closed);
            QCOMPARE(s.session()->state(), Session::State::Idle);
            return;
        }
        // The action ran and its new contents replaced the edits.
        const QString address = action == "Read" ? "20000000" : "08000000";
        QTRY_COMPARE(s.cell_text(0, 0, 0), address);
        QTRY_COMPARE(tabs->tabText(0), QStringLiteral("Device"));
        QVERIFY(s.device_page().document().edits().isEmpty());
        // The typed 12 was never written, so no new block may show it.
        QVERIFY(s.cell_text(0, 0, 1) != QStringLiteral("12"));
    }

    // Only a block read from flash goes out of date when the chip is erased; SRAM contents stay
    // valid and stay on show.
    void erase_chip_clears_a_device_tab_that_shows_flash_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("flash") << "0x08000000" << true;
        QTest::newRow("SRAM") << "0x20000000" << false;
    }

    void erase_chip_clears_a_device_tab_that_shows_flash()
    {
        QFETCH(QString, address);
        QFETCH(bool, cleared);
        WindowDriver s;
        QVERIFY(s.connect());
        QVERIFY(s.read(address, "0x20", 32));
        // Kept for the SRAM row, where the block has to come through the erase unchanged.
        const QByteArray before = s.device_page().document().bytes();
        s.trigger("actionErase");
        QVERIFY(s.wait_for_log("erased sectors 0 through 63 on flash bank 0"));
        QTRY_COMPARE(s.progress_window(), nullptr);
        const QString note = "Device tab cleared: the flash it showed was erased, Read shows it "
                             "again";
        QTRY_COMPARE(s.log().contains(note), cleared);
        if (cleared) {
            // No stale flash on show: no rows, nothing to save or write.
            QCOMPARE(s.grid_model(0)->rowCount(), 0);
            QVERIFY(s.device_page().document().bytes().isEmpty());
            QCOMPARE(s.window().findChild<QTabWidget *>("tabWidget")->tabText(0),
                     QStringLiteral("Device"));
        } else {
            QCOMPARE(s.device_page().document().bytes(), before);
            QCOMPARE(s.grid_model(0)->rowCount(), 2);
        }
    }

    void save_as_writes_the_device_block()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x20000100", "0x40", 64));
        QAbstractItemModel *model = s.grid_model(0);
        // Row 2, column 3 is offset 0x22. The edit is never written to the device, yet the saved
        // file has to contain it.
        model->setData(model->index(2, 3), "5a");
        QCOMPARE(s.window().findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device *"));

        const QString path = s.file_path("device.bin");
        // The answer has to be there before the action is triggered, because the dialog is
        // answered while the action runs.
        s.dialog().answer_with(path);
        s.window().findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        s.trigger("actionFileSaveAs");
        // The proposed name is made of the block's start address and its size in hex; before the
        // first save it comes without a folder.
        QCOMPARE(s.dialog().requests.last().directory, QStringLiteral("0x20000100_0x40"));
        QCOMPARE(read_file(path), s.device_page().document().bytes());
        QCOMPARE(read_file(path).at(0x22), char(0x5a));
        // Saving takes the star away although the edit is still kept for writing. The star
        // therefore does not tell whether the device has the edits.
        QCOMPARE(s.window().findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device"));
        QCOMPARE(s.device_page().document().edits().size(), 1);

        // The next Save As proposes the block's name in the folder saved to last.
        s.dialog().answer_with(QString());
        s.trigger("actionFileSaveAs");
        QCOMPARE(s.dialog().requests.last().directory,
                 QDir(QFileInfo(path).absolutePath()).filePath("0x20000100_0x40"));
    }
};

// Needs the full QApplication, since the tests open real widgets.
QTEST_MAIN(TestMemoryServer)
#include "test_memory_server.moc"
