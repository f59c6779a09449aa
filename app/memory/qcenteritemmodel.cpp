/*
 * Shows the bytes of a ByteDocument as a table of rows with an address cell, byte cells and an
 * ASCII cell. The model keeps no bytes itself: lay_out turns the document's layout into runs of
 * consecutive rows, and lookups go from row to address through the runs, then from address to
 * array offset through the document's ranges. Typed text is held apart from the bytes and covers
 * them until it is cleared, the byte changes or the layout is rebuilt. Document signals drive both
 * the full reset and the refresh of single cells.
 */
#include "app/memory/qcenteritemmodel.h"

#include "memory/hex_grid_rules.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

// Must be a power of two, because runs_of rounds addresses down to a row start with a bit mask.
constexpr int row_bytes = hex_grid::bytes_per_row;

// The 256 byte texts, built once and shared by every cell that shows them.
const QVector<QString> &byte_texts()
{
    static const QVector<QString> texts = [] {
        QVector<QString> all;
        all.reserve(256);
        for (int value = 0; value < 256; ++value)
            all.append(hex_grid::byte_text(static_cast<quint8>(value)));
        return all;
    }();
    return texts;
}

QVariant background(CellMark mark)
{
    switch (mark) {
    case CellMark::Edited:
        return QBrush(QColor(207, 255, 212));
    case CellMark::Written:
        return QBrush(QColor(255, 255, 255));
    case CellMark::Differs:
        return QBrush(QColor(255, 160, 160));
    case CellMark::None:
        break;
    }
    // An empty variant leaves the background of an unmarked cell to the view.
    return QVariant();
}

} // namespace

QCenterItemModel::QCenterItemModel(QObject *parent) : QAbstractTableModel(parent)
{
    view(&own_document_);
}

// Switches the model to another document and rebuilds the rows at once. The document is used by
// pointer, so it has to outlive its time here.
void QCenterItemModel::view(ByteDocument *document)
{
    // Without this, viewing the same document again would connect it twice and run each slot twice
    // per signal.
    disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    connect(document_, &ByteDocument::content_reset, this, &QCenterItemModel::lay_out);
    connect(document_, &ByteDocument::byte_changed, this, &QCenterItemModel::show_changed_byte);
    lay_out();
}

void QCenterItemModel::show_bytes(const QByteArray &bytes, quint32 base_address)
{
    // Loaded before view(), so that lay_out there reads the new content.
    own_document_.load(bytes, base_address);
    view(&own_document_);
}

void QCenterItemModel::show_ranges(const QByteArray &bytes, const QVector<ByteRange> &ranges)
{
    own_document_.load_ranges(bytes, ranges);
    view(&own_document_);
}

void QCenterItemModel::clear()
{
    // Emptying the own document and viewing it also detaches an outside document, whose content
    // stays untouched.
    own_document_.clear();
    view(&own_document_);
}

// Groups ranges into runs of rows without address gaps. The ranges must come in ascending address
// order. With 16 bytes per row, 0x1008 of size 0x10 gives rows 0x1000 and 0x1010; a range at
// 0x1020 of size 4 then extends that run to three rows, while one at 0x1040 starts a new run at
// row 3.
QVector<QCenterItemModel::RowRun> QCenterItemModel::runs_of(const QVector<ByteRange> &ranges)
{
    QVector<RowRun> runs;
    int rows = 0;
    for (const ByteRange &range : ranges) {
        if (range.size <= 0)
            continue;
        const quint64 first = range.address & ~quint64(row_bytes - 1);
        // The address of the last byte, not the end address, is rounded down; otherwise a range
        // ending exactly on a row boundary would gain an extra row.
        const quint64 last = (range.address + quint64(range.size) - 1) & ~quint64(row_bytes - 1);
        if (!runs.isEmpty()) {
            RowRun &previous = runs.last();
            const quint64 previous_last =
                previous.first_address + quint64(previous.row_count - 1) * row_bytes;
            // A range that starts in, or right after, the previous run's last row goes on it.
            if (first <= previous_last + row_bytes) {
                // Zero when the range ends in the row that already closes the run, so a shared row
                // is counted once.
                const int added = int((last - previous_last) / row_bytes);
                previous.row_count += added;
                rows += added;
                continue;
            }
        }
        const int count = int((last - first) / row_bytes) + 1;
        runs.append(RowRun{rows, count, first});
        rows += count;
    }
    return runs;
}

void QCenterItemModel::lay_out()
{
    beginResetModel();
    switch (document_->layout()) {
    case ByteDocument::Layout::Empty:
        runs_.clear();
        break;
    case ByteDocument::Layout::Block:
        runs_ = {
            RowRun{0, hex_grid::row_count(document_->bytes().size()), document_->base_address()}};
        break;
    case ByteDocument::Layout::Ranges:
        runs_ = runs_of(document_->ranges());
        break;
    }
    // Runs number their rows one after another, so the last run gives the total.
    rows_ = runs_.isEmpty() ? 0 : runs_.last().first_row + runs_.last().row_count;
    // Marks are keyed by offset and typed texts by cell; neither key means the same thing after a
    // new layout.
    marks_.clear();
    typed_.clear();
    endResetModel();
}

// Finds the last run that starts at or before the row. The row must lie in 0 to rows_ - 1, since
// with no such run the step back would leave the list.
quint64 QCenterItemModel::row_address(int row) const
{
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), row,
                                      [](int r, const RowRun &x) { return r < x.first_row; }) -
                     1;
    return run->first_address + quint64(row - run->first_row) * row_bytes;
}

// Returns the array offset of the byte at an address, or -1 in a gap. Only the last range starting
// at or before the address is tested. For a range at 0x1000 with size 0x20 and offset 0x40,
// address 0x1010 gives 0x50 and 0x1020 gives -1.
qint64 QCenterItemModel::offset_at(quint64 address) const
{
    const QVector<ByteRange> &ranges = document_->ranges();
    auto range = std::upper_bound(ranges.begin(), ranges.end(), address,
                                  [](quint64 a, const ByteRange &r) { return a < r.address; });
    if (range == ranges.begin())
        return -1;
    --range;
    if (address - range->address >= quint64(range->size))
        return -1;
    return range->offset + qint64(address - range->address);
}

qint64 QCenterItemModel::byte_offset(int row, int column) const
{
    if (row < 0 || row >= rows_ || column <= hex_grid::address_column ||
        column >= hex_grid::ascii_column)
        return -1;
    // Byte columns start at 1, after the address column.
    return offset_at(row_address(row) + quint64(column - 1));
}

qint64 QCenterItemModel::offset_of_address(quint64 address) const
{
    return offset_at(address);
}

// The reverse of byte_offset: offset to address through the ranges, then address to cell through
// the runs. An invalid index means that no cell shows the offset. With 16 bytes per row, an
// address 0x13 past the start of a run lands in its second row, column 4.
QModelIndex QCenterItemModel::index_of_offset(qint64 offset) const
{
    // Ranges lie in the array in address order, so their offsets ascend as well.
    const QVector<ByteRange> &ranges = document_->ranges();
    auto range = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                  [](qint64 o, const ByteRange &r) { return o < r.offset; });
    if (range == ranges.begin())
        return QModelIndex();
    --range;
    if (offset >= range->offset + range->size)
        return QModelIndex();
    const quint64 address = range->address + quint64(offset - range->offset);
    auto run = std::upper_bound(runs_.begin(), runs_.end(), address,
                                [](quint64 a, const RowRun &r) { return a < r.first_address; });
    if (run == runs_.begin())
        return QModelIndex();
    --run;
    const quint64 position = address - run->first_address;
    if (position >= quint64(run->row_count) * row_bytes)
        return QModelIndex();
    return index(run->first_row + int(position / row_bytes), 1 + int(position % row_bytes));
}

QString QCenterItemModel::ascii_text(int row) const
{
    // Missing bytes inside a row show as blanks, so that the characters stay under their
    // columns; missing bytes at the row's end show as nothing.
    QString text(4 + row_bytes, QLatin1Char(' '));
    int length = 4;
    const quint64 address = row_address(row);
    for (int i = 0; i < row_bytes; ++i) {
        const qint64 offset = offset_at(address + quint64(i));
        if (offset < 0)
            continue;
        text[4 + i] = hex_grid::ascii_char(static_cast<quint8>(bytes().at(int(offset))));
        // One past the character just written, so the cut below drops only the blanks after the
        // last present byte.
        length = 5 + i;
    }
    text.truncate(length);
    return text;
}

void QCenterItemModel::set_byte(qint64 offset, quint8 value)
{
    // No cell is refreshed here; show_changed_byte does that when the document reports the change,
    // so edits made elsewhere arrive the same way.
    document_->edit_byte(offset, value);
}

void QCenterItemModel::show_changed_byte(qint64 offset)
{
    const QModelIndex cell = index_of_offset(offset);
    if (!cell.isValid())
        return;
    // Typed text takes precedence in data(), so leaving it would hide the new byte value.
    typed_.remove(cell_key(cell.row(), cell.column()));
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
    // The ASCII cell of the row is built from the same byte and has to be redrawn too.
    const QModelIndex ascii = index(cell.row(), hex_grid::ascii_column);
    emit dataChanged(ascii, ascii, {Qt::DisplayRole, Qt::EditRole});
}

void QCenterItemModel::set_mark(qint64 offset, CellMark mark)
{
    // Also drops the -1 that mark_addresses passes on for an address without a byte.
    if (offset < 0 || offset >= bytes().size())
        return;
    if (mark == CellMark::None)
        marks_.remove(offset);
    else
        marks_.insert(offset, mark);
    const QModelIndex cell = index_of_offset(offset);
    if (cell.isValid())
        emit dataChanged(cell, cell, {Qt::BackgroundRole});
}

void QCenterItemModel::mark_addresses(const QVector<quint64> &addresses, CellMark mark)
{
    for (quint64 address : addresses)
        set_mark(offset_at(address), mark);
}

// Drops the typed text so that the cell shows its byte again; a cell without typed text causes no
// signal.
void QCenterItemModel::clear_cell_text(const QModelIndex &index)
{
    if (typed_.remove(cell_key(index.row(), index.column())) > 0)
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
}

int QCenterItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int QCenterItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : hex_grid::column_count;
}

QVariant QCenterItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::TextAlignmentRole:
        return column == hex_grid::ascii_column ? int(Qt::AlignLeft) : int(Qt::AlignCenter);
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // The address text takes only the low 32 bits of the row address.
        if (column == hex_grid::address_column)
            return hex_grid::address_text(static_cast<quint32>(row_address(index.row())));
        if (column == hex_grid::ascii_column)
            return ascii_text(index.row());
        const auto typed = typed_.constFind(cell_key(index.row(), column));
        if (typed != typed_.constEnd())
            return *typed;
        const qint64 offset = byte_offset(index.row(), column);
        return offset < 0 ? QString()
                          : byte_texts().at(static_cast<quint8>(bytes().at(int(offset))));
    }
    case Qt::BackgroundRole:
        return background(mark(byte_offset(index.row(), column)));
    default:
        return QVariant();
    }
}

QVariant QCenterItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= hex_grid::column_count)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == hex_grid::address_column)
        return QStringLiteral("Address");
    if (section == hex_grid::ascii_column)
        return QStringLiteral("ASCII");
    // Byte columns are headed by their hex position in the row: section 1 reads "0", section 11
    // reads "A".
    return QString::number(section - 1, 16).toUpper();
}

Qt::ItemFlags QCenterItemModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags fixed = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == hex_grid::address_column || index.column() == hex_grid::ascii_column)
        return fixed;
    return fixed | Qt::ItemIsEditable;
}

// Keeps the text as typed, without parsing it or changing the document. Turning it into a byte is
// left to whoever handles cell_typed, through set_byte or clear_cell_text.
bool QCenterItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.model() != this ||
        (role != Qt::EditRole && role != Qt::DisplayRole) || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Stored before the signals go out, so that a slot reading the cell already gets the new text.
    typed_.insert(cell_key(index.row(), index.column()), value.toString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit cell_typed(index);
    return true;
}

qint64 QCenterItemModel::cell_key(int row, int column)
{
    // Unique per cell because column stays below column_count; widening row first keeps the
    // product from overflowing int.
    return qint64(row) * hex_grid::column_count + column;
}
