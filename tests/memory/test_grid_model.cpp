// The hex grids' model on its own, through the item-model interface a view uses.
#include "app/memory/qcenteritemmodel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QtTest>

namespace {

QString text(const QAbstractItemModel &model, int row, int column)
{
    return model.index(row, column).data().toString();
}

QColor background(const QAbstractItemModel &model, int row, int column)
{
    const QBrush brush = model.index(row, column).data(Qt::BackgroundRole).value<QBrush>();
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// Checks the model on every change it reports.
struct TestedModel {
    QCenterItemModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// Image ranges: ten bytes from 0x08000004, three from 0x0800001e (crossing into the next
// row), four at 0x08000400.
QVector<ByteRange> image_ranges()
{
    return {{0x08000004, 0, 10}, {0x0800001e, 10, 3}, {0x08000400, 13, 4}};
}

} // namespace

class TestGridModel : public QObject {
    Q_OBJECT

private slots:
    void plain_array_rows_addresses_and_ascii()
    {
        TestedModel t;
        QCOMPARE(t.model.rowCount(), 0);
        QByteArray bytes("\x00 ~\x7f\x80", 5);
        bytes.append(QByteArray(12, 'x'));
        // 17 bytes near the top of the address space: the address wraps as 32 bits do.
        t.model.show_bytes(bytes, 0xfffffff8);
        QCOMPARE(t.model.rowCount(), 2);
        QCOMPARE(t.model.columnCount(), 18);
        QCOMPARE(text(t.model, 0, 0), QStringLiteral("FFFFFFF8"));
        QCOMPARE(text(t.model, 1, 0), QStringLiteral("00000008"));
        QCOMPARE(text(t.model, 0, 1), QStringLiteral("00"));
        QCOMPARE(text(t.model, 0, 4), QStringLiteral("7f"));
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("    . ~..") + QString(11, 'x'));
        QCOMPARE(text(t.model, 1, 17), QStringLiteral("    x"));
        QCOMPARE(text(t.model, 1, 2), QString());
        QCOMPARE(t.model.byte_offset(1, 1), 16);
        QCOMPARE(t.model.byte_offset(1, 2), -1);
        QCOMPARE(t.model.byte_offset(0, 0), -1);
        QCOMPARE(t.model.byte_offset(0, 17), -1);
        QCOMPARE(t.model.headerData(10, Qt::Horizontal).toString(), QStringLiteral("9"));
        QCOMPARE(t.model.headerData(11, Qt::Horizontal).toString(), QStringLiteral("A"));

        t.model.show_bytes(QByteArray(), 0x20000000);
        QCOMPARE(t.model.rowCount(), 1);
        QCOMPARE(text(t.model, 0, 0), QStringLiteral("20000000"));
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("    "));
        t.model.clear();
        QCOMPARE(t.model.rowCount(), 0);
    }

    void image_rows_only_where_it_has_bytes()
    {
        TestedModel t;
        t.model.show_ranges("0123456789ABCdefg", image_ranges());
        QCOMPARE(t.model.rowCount(), 4);
        QCOMPARE(text(t.model, 0, 0), QStringLiteral("08000000"));
        QCOMPARE(text(t.model, 1, 0), QStringLiteral("08000010"));
        QCOMPARE(text(t.model, 2, 0), QStringLiteral("08000020"));
        QCOMPARE(text(t.model, 3, 0), QStringLiteral("08000400"));
        // Row 0 holds bytes in columns 5..14; the second range ends row 1 and starts row 2.
        QCOMPARE(text(t.model, 0, 4), QString());
        QCOMPARE(text(t.model, 0, 5), QStringLiteral("30"));
        QCOMPARE(text(t.model, 0, 14), QStringLiteral("39"));
        QCOMPARE(text(t.model, 0, 15), QString());
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("        0123456789"));
        QCOMPARE(text(t.model, 1, 15), QStringLiteral("41"));
        QCOMPARE(text(t.model, 1, 17), QString(4 + 14, ' ') + "AB");
        QCOMPARE(text(t.model, 2, 1), QStringLiteral("43"));
        QCOMPARE(text(t.model, 2, 17), QStringLiteral("    C"));
        QCOMPARE(text(t.model, 3, 1), QStringLiteral("64"));
        QCOMPARE(text(t.model, 3, 17), QStringLiteral("    defg"));
        QCOMPARE(t.model.offset_of_address(0x08000400), 13);
        QCOMPARE(t.model.offset_of_address(0x08000003), -1);
        QCOMPARE(t.model.offset_of_address(0x08000021), -1);
        for (qint64 offset = 0; offset < 17; ++offset) {
            const QModelIndex cell = t.model.index_of_offset(offset);
            QCOMPARE(t.model.byte_offset(cell.row(), cell.column()), offset);
        }
    }

    void image_row_shared_by_two_ranges()
    {
        TestedModel t;
        t.model.show_ranges("abXY", {{0x100, 0, 2}, {0x10e, 2, 2}});
        QCOMPARE(t.model.rowCount(), 1);
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("    ab            XY"));
        QCOMPARE(text(t.model, 0, 15), QStringLiteral("58"));
    }

    void typing_shows_the_text_until_it_is_decided()
    {
        TestedModel t;
        t.model.show_bytes("abc", 0);
        QSignalSpy typed(&t.model, &QCenterItemModel::cell_typed);
        QVERIFY(t.model.setData(t.model.index(0, 2), "zz"));
        QCOMPARE(typed.size(), 1);
        QCOMPARE(typed.first().first().value<QModelIndex>(), t.model.index(0, 2));
        QCOMPARE(text(t.model, 0, 2), QStringLiteral("zz"));
        QCOMPARE(t.model.bytes(), QByteArray("abc"));
        t.model.clear_cell_text(t.model.index(0, 2));
        QCOMPARE(text(t.model, 0, 2), QStringLiteral("62"));

        // Storing a byte shows it in its cell and in the ASCII text, over any typed text.
        t.model.setData(t.model.index(0, 3), "5a");
        t.model.set_byte(2, 0x5a);
        QCOMPARE(text(t.model, 0, 3), QStringLiteral("5a"));
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("    abZ"));
        QCOMPARE(t.model.bytes(), QByteArray("abZ"));

        // The address and ASCII columns take no typing.
        QVERIFY(!t.model.setData(t.model.index(0, 0), "1"));
        QVERIFY(!t.model.setData(t.model.index(0, 17), "1"));
        QCOMPARE(typed.size(), 2);
    }

    void marks_colour_bytes_until_the_next_fill()
    {
        TestedModel t;
        t.model.show_ranges("0123456789ABCdefg", image_ranges());
        t.model.set_mark(0, CellMark::Edited);
        t.model.set_mark(1, CellMark::Written);
        QCOMPARE(background(t.model, 0, 5), QColor(207, 255, 212));
        QCOMPARE(background(t.model, 0, 6), QColor(Qt::white));
        QCOMPARE(background(t.model, 0, 7), QColor());

        // Differences found elsewhere arrive as addresses; those the grid does not show are
        // passed over.
        t.model.mark_addresses({0x08000008, 0x08000401, 0x08000200, 0x0800001f}, CellMark::Differs);
        const QColor differs = background(t.model, 0, 9);
        QVERIFY(differs.isValid());
        QVERIFY(differs.red() > differs.green());
        QCOMPARE(background(t.model, 3, 2), differs);
        QCOMPARE(background(t.model, 1, 16), differs);
        QCOMPARE(t.model.mark(t.model.offset_of_address(0x08000401)), CellMark::Differs);
        t.model.set_mark(0, CellMark::None);
        QCOMPARE(background(t.model, 0, 5), QColor());

        t.model.show_ranges("0123456789ABCdefg", image_ranges());
        QCOMPARE(background(t.model, 0, 9), QColor());
    }

    void follows_the_document_it_views()
    {
        TestedModel t;
        ByteDocument document;
        document.load("abcdefghijklmnopq", 0x20000000);
        t.model.view(&document);
        QCOMPARE(t.model.rowCount(), 2);
        QCOMPARE(t.model.bytes().constData(), document.bytes().constData()); // no copy
        t.model.set_mark(2, CellMark::Edited);
        QVERIFY(t.model.setData(t.model.index(0, 3), "77"));

        // A byte edited in the document repaints its cell and the row's text, typed text gone.
        QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);
        QVERIFY(document.edit_byte(2, 'Z'));
        QCOMPARE(text(t.model, 0, 3), QStringLiteral("5a"));
        QCOMPARE(text(t.model, 0, 17), QStringLiteral("    abZdefghijklmnop"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), t.model.index(0, 3));
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), t.model.index(0, 17));

        // Bytes stored through the model are the document's edits.
        t.model.set_byte(16, 0x21);
        QCOMPARE(document.edits().value(0x20000010).value, quint8(0x21));
        QCOMPARE(text(t.model, 1, 1), QStringLiteral("21"));

        // New content lays the rows out again and drops the marks.
        QSignalSpy resets(&t.model, &QAbstractItemModel::modelReset);
        document.load_ranges("wxyz", {{0x08000004, 0, 2}, {0x08000400, 2, 2}});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(t.model.rowCount(), 2);
        QCOMPARE(text(t.model, 1, 0), QStringLiteral("08000400"));
        QCOMPARE(t.model.mark(2), CellMark::None);
        document.clear();
        QCOMPARE(t.model.rowCount(), 0);

        // Viewing another document lets go of this one.
        t.model.show_bytes("own", 0);
        document.load("later", 0);
        QCOMPARE(t.model.bytes(), QByteArray("own"));
        QCOMPARE(t.model.rowCount(), 1);
    }

    void sixteen_mebibytes()
    {
        // No tester here: it walks every cell after each reset.
        struct {
            QCenterItemModel model;
        } t;
        QByteArray bytes(16 * 1024 * 1024, '\xee');
        bytes[bytes.size() - 1] = 'Z';
        t.model.show_bytes(bytes, 0x08000000);
        QCOMPARE(t.model.rowCount(), 1024 * 1024);
        const int last = t.model.rowCount() - 1;
        QCOMPARE(text(t.model, last, 0), QStringLiteral("08FFFFF0"));
        QCOMPARE(text(t.model, last, 16), QStringLiteral("5a"));
        QCOMPARE(text(t.model, last, 17), QString("    ") + QString(15, '.') + "Z");
        t.model.set_byte(bytes.size() - 2, 'Y');
        QCOMPARE(text(t.model, last, 17), QString("    ") + QString(14, '.') + "YZ");
        QCOMPARE(t.model.index_of_offset(bytes.size() - 1), t.model.index(last, 16));
        // The model shares the array it was given until a byte is stored.
        QCOMPARE(bytes.at(bytes.size() - 2), '\xee');
    }
};

QTEST_MAIN(TestGridModel)
#include "test_grid_model.moc"
