#pragma once

#include "memory/byte_range.h"
#include "memory/pending_edit.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QVector>

// The bytes behind a hex grid: one block from a base address, or an image's ranges at their
// own addresses, with the edits typed into it since it was loaded. Views follow its signals;
// whoever loads or saves it decides what the bytes mean.
class ByteDocument : public QObject {
    Q_OBJECT

public:
    enum class Layout {
        Empty,  // nothing loaded: a view shows no rows
        Block,  // bytes from base_address on (an empty block still shows its address)
        Ranges, // bytes at the addresses ranges() gives
    };

    explicit ByteDocument(QObject *parent = nullptr);

    // Each replaces the content, drops the edits and clears the modified flag.
    void load(const QByteArray &bytes, quint32 base_address);
    // `ranges` sorted by address, apart, lying in `bytes` in that order.
    void load_ranges(const QByteArray &bytes, const QVector<ByteRange> &ranges);
    void clear();

    Layout layout() const { return layout_; }
    const QByteArray &bytes() const { return bytes_; }
    quint32 base_address() const { return base_address_; }
    // Where the bytes lie: one range for a block, none when empty.
    const QVector<ByteRange> &ranges() const { return ranges_; }
    // The target address of the byte at `offset` (offset past the end: counted on from the
    // base address, as a block would have it).
    quint32 address_of(qint64 offset) const;
    // Whether any byte lies in [first, first + size).
    bool covers(quint64 first, quint64 size) const;

    // Stores an edited byte and records it by address; false for an offset outside the bytes.
    bool edit_byte(qint64 offset, quint8 value);
    // Every edit since the content was loaded, by address.
    const QMap<quint32, PendingEdit> &edits() const { return edits_; }
    // Edits whose value no write has put on the target yet.
    int unwritten_edit_count() const;
    // A write put `value` at `address`: the edit there, if it still holds that value, is on
    // the target now.
    void mark_written(quint32 address, quint8 value);
    void drop_edits();

    // Edited since loaded or saved.
    bool is_modified() const { return modified_; }
    void set_modified(bool modified);

signals:
    // New content: a view lays itself out again.
    void content_reset();
    void byte_changed(qint64 offset);
    void modified_changed(bool modified);

private:
    void replace(Layout layout, const QByteArray &bytes, quint32 base_address,
                 const QVector<ByteRange> &ranges);

    Layout layout_ = Layout::Empty;
    QByteArray bytes_;
    quint32 base_address_ = 0;
    QVector<ByteRange> ranges_;
    QMap<quint32, PendingEdit> edits_;
    bool modified_ = false;
};
