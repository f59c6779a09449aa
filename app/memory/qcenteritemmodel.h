#pragma once

#include "memory/byte_document.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QVector>

// The background a byte cell carries.
enum class CellMark {
    None,
    Edited,  // changed in the grid
    Written, // sent to the target
    Differs, // not what the other side holds
};

// The hex grids' model: a table view of a ByteDocument, sixteen bytes a row with an address
// column before them and an ASCII column after them, every text made when the view asks for
// it. A block shows from its base address, an image's ranges at their own addresses with rows
// only where the image has bytes. Cells are centred, except the ASCII column, which reads
// better left-aligned. The model follows the document's signals: new content lays the rows out
// again, an edited byte repaints its cell.
//
// Typing into a byte cell keeps the typed text on show and raises `cell_typed`; whoever checks
// the edit then stores the byte in the document or takes the text back (clear_cell_text).
class QCenterItemModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit QCenterItemModel(QObject *parent = nullptr);

    // Views `document` (not owned; it outlives the model or is viewed no more), laid out
    // afresh: marks and typed texts go.
    void view(ByteDocument *document);
    ByteDocument *document() const { return document_; }

    // For a grid that keeps no document of its own, these three load the model's own one and
    // view it. Shows `bytes` in rows of sixteen, the first row at `base_address`; an empty array
    // still gets one row. Marks and typed texts go.
    void show_bytes(const QByteArray &bytes, quint32 base_address);
    // Shows `bytes` at the addresses `ranges` give (sorted by address, apart, lying in the
    // array in that order): rows start on 16-byte address boundaries and exist only where a
    // range has bytes.
    void show_ranges(const QByteArray &bytes, const QVector<ByteRange> &ranges);
    // No rows at all.
    void clear();

    const QByteArray &bytes() const { return document_->bytes(); }
    // The array offset of the byte shown at (row, column), -1 where the cell shows none.
    qint64 byte_offset(int row, int column) const;
    // The array offset of the byte shown at `address`, -1 where the grid shows none.
    qint64 offset_of_address(quint64 address) const;
    QModelIndex index_of_offset(qint64 offset) const;

    // Edits one byte of the document, which shows it in its cell and the row's ASCII text.
    void set_byte(qint64 offset, quint8 value);

    void set_mark(qint64 offset, CellMark mark);
    // Marks the bytes at these addresses that the grid shows; the rest are passed over.
    void mark_addresses(const QVector<quint64> &addresses, CellMark mark);
    CellMark mark(qint64 offset) const { return marks_.value(offset, CellMark::None); }

    // Drops a typed text, so that the cell shows its byte (or nothing) again.
    void clear_cell_text(const QModelIndex &index);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void cell_typed(const QModelIndex &index);

private:
    // Consecutive rows whose addresses go up by sixteen from `first_address`.
    struct RowRun {
        int first_row = 0;
        int row_count = 0;
        quint64 first_address = 0;
    };

    quint64 row_address(int row) const;
    qint64 offset_at(quint64 address) const;
    QString ascii_text(int row) const;
    void lay_out();
    void show_changed_byte(qint64 offset);
    static QVector<RowRun> runs_of(const QVector<ByteRange> &ranges);
    static qint64 cell_key(int row, int column);

    ByteDocument own_document_;
    ByteDocument *document_ = &own_document_;
    QVector<RowRun> runs_;
    int rows_ = 0;
    QHash<qint64, CellMark> marks_; // by array offset
    QHash<qint64, QString> typed_;  // by cell_key
};
