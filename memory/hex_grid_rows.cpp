/*
 * Builds the items of a grid row from left to right. The order of the appends is the column order,
 * so it has to agree with the column constants in hex_grid. The address and ASCII cells are
 * locked, while byte cells keep the editable default of QStandardItem.
 */
#include "memory/hex_grid_rows.h"

#include "memory/hex_grid_rules.h"

#include <QStandardItem>
#include <QVector>

namespace {

// The 256 byte texts, built once and shared by every cell that shows them.
const QVector<QString> &byte_texts()
{
    // A function-local static is built on the first call; copies of a QString share their
    // characters.
    static const QVector<QString> texts = [] {
        QVector<QString> all;
        all.reserve(256);
        for (int value = 0; value < 256; ++value)
            all.append(hex_grid::byte_text(static_cast<quint8>(value)));
        return all;
    }();
    return texts;
}

QStandardItem *fixed_item(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

} // namespace

QList<QStandardItem *> make_grid_row(const QByteArray &bytes, int row_offset, quint32 base_address)
{
    const QVector<QString> &texts = byte_texts();
    QList<QStandardItem *> row;
    row.reserve(hex_grid::column_count);
    row.append(fixed_item(hex_grid::address_text(base_address + static_cast<quint32>(row_offset))));
    for (int column = 1; column <= hex_grid::bytes_per_row; ++column) {
        // Column 1 shows the byte at row_offset itself. For 20 bytes and row_offset 16, columns 1
        // to 4 show bytes 16 to 19, and the others get blank items that keep the row at full
        // width.
        const int offset = row_offset + column - 1;
        row.append(offset < bytes.size()
                       ? new QStandardItem(texts.at(static_cast<quint8>(bytes.at(offset))))
                       : new QStandardItem());
    }
    row.append(fixed_item(hex_grid::ascii_text(bytes, row_offset)));
    return row;
}
