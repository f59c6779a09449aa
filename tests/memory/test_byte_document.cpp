// The document behind a hex grid: its layouts, the edits typed into it, the modified flag and
// the signals its views follow.
#include "memory/byte_document.h"

#include <QSignalSpy>
#include <QtTest>

// Lets QVector<ByteRange> travel through QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(ByteRange)

class TestByteDocument : public QObject {
    Q_OBJECT

private slots:
    // A range reads as address, offset of its first byte, and size: {0x08000400, 2, 2} places the
    // bytes at offsets 2 and 3 at 0x08000400 and 0x08000401. The sizes in each row add up to the
    // four bytes of "abcd" that the test loads.
    void layouts_place_bytes_at_addresses_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QVector<ByteRange>>("ranges");
        QTest::addColumn<QVector<quint32>>("addresses"); // of the bytes at offsets 0, 1, ...
        QTest::addColumn<bool>("covers_flash_start");
        QTest::newRow("block in SRAM")
            << int(ByteDocument::Layout::Block) << QVector<ByteRange>{{0x20000000, 0, 4}}
            << QVector<quint32>{0x20000000, 0x20000001, 0x20000002, 0x20000003} << false;
        // The base address lies below flash and just the last two bytes reach into it, so covers()
        // can not pass by looking at the base alone.
        QTest::newRow("block reaching into flash")
            << int(ByteDocument::Layout::Block) << QVector<ByteRange>{{0x07fffffe, 0, 4}}
            << QVector<quint32>{0x07fffffe, 0x07ffffff, 0x08000000, 0x08000001} << true;
        QTest::newRow("image ranges")
            << int(ByteDocument::Layout::Ranges)
            << QVector<ByteRange>{{0x08000010, 0, 2}, {0x08000400, 2, 2}}
            << QVector<quint32>{0x08000010, 0x08000011, 0x08000400, 0x08000401} << true;
    }

    void layouts_place_bytes_at_addresses()
    {
        QFETCH(int, layout);
        QFETCH(QVector<ByteRange>, ranges);
        QFETCH(QVector<quint32>, addresses);
        QFETCH(bool, covers_flash_start);

        ByteDocument document;
        // Created before the load, so that the load itself is counted as the first reset.
        QSignalSpy resets(&document, &ByteDocument::content_reset);
        if (layout == int(ByteDocument::Layout::Block))
            document.load("abcd", quint32(ranges.first().address));
        else
            document.load_ranges("abcd", ranges);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(int(document.layout()), layout);
        QCOMPARE(document.base_address(), quint32(ranges.first().address));
        QCOMPARE(document.ranges().size(), ranges.size());
        for (int offset = 0; offset < addresses.size(); ++offset)
            QCOMPARE(document.address_of(offset), addresses[offset]);
        // An overlap is enough: the document holds four bytes and the range asked about is 64 KiB
        // long.
        QCOMPARE(document.covers(0x08000000, 0x10000), covers_flash_start);
        QVERIFY(!document.covers(0x30000000, 0x100));
        QVERIFY(!document.is_modified());

        document.clear();
        QCOMPARE(resets.size(), 2);
        QCOMPARE(document.layout(), ByteDocument::Layout::Empty);
        QVERIFY(document.bytes().isEmpty());
        QVERIFY(document.ranges().isEmpty());
        // Even a range spanning nearly the whole address space meets nothing once the document is
        // empty.
        QVERIFY(!document.covers(0, 0xffffffff));
    }

    // A block of no bytes is not the same as Layout::Empty: it still has a base address, which
    // address_of(0) returns although there is no byte 0. The edit at offset 0 is refused because
    // it is already past the end.
    void an_empty_block_keeps_its_address_but_covers_nothing()
    {
        ByteDocument document;
        document.load(QByteArray(), 0x08000000);
        QCOMPARE(document.layout(), ByteDocument::Layout::Block);
        QCOMPARE(document.address_of(0), quint32(0x08000000));
        QVERIFY(!document.covers(0x08000000, 0x10000));
        QVERIFY(!document.edit_byte(0, 1));
    }

    void edits_store_bytes_mark_modified_and_signal()
    {
        ByteDocument document;
        document.load_ranges("abcd", {{0x08000010, 0, 2}, {0x08000400, 2, 2}});
        QSignalSpy changed(&document, &ByteDocument::byte_changed);
        QSignalSpy modified(&document, &ByteDocument::modified_changed);
        QSignalSpy resets(&document, &ByteDocument::content_reset);

        QVERIFY(document.edit_byte(3, 0x5a));
        QVERIFY(document.edit_byte(0, 0x11));
        QVERIFY(document.edit_byte(3, 0x5b)); // the same byte again: one edit, the last value
        // Offset 4 is one past the last byte and -1 lies before the first. Refused edits must not
        // signal either, which the count of three changes below confirms.
        QVERIFY(!document.edit_byte(4, 0x22));
        QVERIFY(!document.edit_byte(-1, 0x22));

        // The literal is split because a hex escape takes in every hex digit that follows it, and
        // "b" and "c" are hex digits.
        QCOMPARE(document.bytes(), QByteArray("\x11"
                                              "bc\x5b"));
        // Each accepted edit signals, the repeated one at offset 3 included.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.at(0).at(0).toLongLong(), 3);
        QCOMPARE(changed.at(1).at(0).toLongLong(), 0);
        QCOMPARE(modified.size(), 1); // raised once, not per edit
        QCOMPARE(modified.at(0).at(0).toBool(), true);
        QCOMPARE(resets.size(), 0);
        QVERIFY(document.is_modified());

        // Edits are keyed by address and listed in ascending order, not in the order typed. Offset
        // 3 lies in the second range, so its key is 0x08000400 + (3 - 2) = 0x08000401.
        QCOMPARE(document.edits().keys(), (QList<quint32>{0x08000010, 0x08000401}));
        const PendingEdit last = document.edits().value(0x08000401);
        QCOMPARE(last.offset, 3);
        QCOMPARE(int(last.value), 0x5b);
        QCOMPARE(document.unwritten_edit_count(), 2);

        // Saved: not modified any more, but the edits still wait for Write.
        document.set_modified(false);
        QCOMPARE(modified.size(), 2);
        QCOMPARE(modified.at(1).at(0).toBool(), false);
        QCOMPARE(document.unwritten_edit_count(), 2);

        // New content: the edits go, and a modified document says it is not any more.
        QVERIFY(document.edit_byte(1, 0x33));
        document.load("xy", 0x20000000);
        QVERIFY(document.edits().isEmpty());
        QCOMPARE(document.unwritten_edit_count(), 0);
        QVERIFY(!document.is_modified());
        // Four changes in all: on at the first edit, off at the save, on at the edit of offset 1,
        // off at the load.
        QCOMPARE(modified.size(), 4);
        QCOMPARE(resets.size(), 1);
    }

    void written_edits_stop_counting_until_edited_again()
    {
        ByteDocument document;
        // With this base, offset n sits at 0x20000000 + n, so the addresses below can be read as
        // offsets.
        document.load(QByteArray(8, '\0'), 0x20000000);
        document.edit_byte(1, 0xaa);
        document.edit_byte(2, 0xbb);
        document.edit_byte(3, 0xcc);

        // Takes the address and the value that was written. The edit is settled only if it still
        // holds that value, so a byte changed again after its value was sent goes on waiting.
        document.mark_written(0x20000001, 0xaa);
        document.mark_written(0x20000002, 0x00); // a value the edit no longer holds
        document.mark_written(0x20000007, 0x00); // no edit there
        // Of the three edits just the one at offset 1 matched both address and value, so two are
        // left.
        QCOMPARE(document.unwritten_edit_count(), 2);
        QVERIFY(document.edits().value(0x20000001).written);
        QVERIFY(!document.edits().value(0x20000002).written);
        QCOMPARE(document.edits().size(), 3); // written edits stay: Write sends them again

        // A new value makes a written edit unwritten again, which brings the count back to three.
        document.edit_byte(1, 0xab);
        QCOMPARE(document.unwritten_edit_count(), 3);

        // Dropped for a new read: the bytes stay on show until it answers.
        document.drop_edits();
        QCOMPARE(document.unwritten_edit_count(), 0);
        QCOMPARE(quint8(document.bytes().at(1)), quint8(0xab));
        // Dropping the edits does not restore the old bytes, so the document still differs from
        // what was loaded.
        QVERIFY(document.is_modified());
    }
};

QTEST_GUILESS_MAIN(TestByteDocument)
#include "test_byte_document.moc"
