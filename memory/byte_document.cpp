/*
 * Holds one byte array together with a map of the edits typed into it, and reports changes by
 * signal. Loading and clearing both end in replace(), which swaps the whole state before it emits
 * anything. An edit changes the array and leaves an entry keyed by target address; a later write
 * report finds the entry by that address and flags it. The modified flag is separate from those
 * written flags, so putting bytes on the target does not clear it.
 */
#include "memory/byte_document.h"

ByteDocument::ByteDocument(QObject *parent) : QObject(parent) {}

void ByteDocument::load(const QByteArray &bytes, quint32 base_address)
{
    replace(Layout::Block, bytes, base_address, {ByteRange{base_address, 0, bytes.size()}});
}

void ByteDocument::load_ranges(const QByteArray &bytes, const QVector<ByteRange> &ranges)
{
    const quint32 first = ranges.isEmpty() ? 0 : quint32(ranges.constFirst().address);
    replace(Layout::Ranges, bytes, first, ranges);
}

void ByteDocument::clear()
{
    replace(Layout::Empty, QByteArray(), 0, {});
}

// All members are set before content_reset, so a slot that reads them back sees the new content
// and no edits.
void ByteDocument::replace(Layout layout, const QByteArray &bytes, quint32 base_address,
                           const QVector<ByteRange> &ranges)
{
    layout_ = layout;
    bytes_ = bytes;
    base_address_ = base_address;
    ranges_ = ranges;
    edits_.clear();
    emit content_reset();
    set_modified(false);
}

quint32 ByteDocument::address_of(qint64 offset) const
{
    // Ranges are half-open. With 4 bytes at 0x08000000 (offset 0) and 4 at 0x08000100 (offset 4),
    // offset 5 misses the first and gives 0x08000101.
    for (const ByteRange &range : ranges_)
        if (offset >= range.offset && offset < range.offset + range.size)
            return quint32(range.address + quint64(offset - range.offset));
    return base_address_ + quint32(offset);
}

bool ByteDocument::covers(quint64 first, quint64 size) const
{
    // Two stretches overlap when each starts before the other ends. The sums are 64-bit, so a
    // range ending at 0x100000000 does not wrap to 0.
    for (const ByteRange &range : ranges_)
        if (range.size > 0 && range.address < first + size &&
            first < range.address + quint64(range.size))
            return true;
    return false;
}

bool ByteDocument::edit_byte(qint64 offset, quint8 value)
{
    if (offset < 0 || offset >= bytes_.size())
        return false;
    bytes_[int(offset)] = char(value);
    const quint32 address = address_of(offset);
    // Inserting replaces an entry at the same address: a byte typed twice is one edit, and
    // unwritten again.
    edits_.insert(address, PendingEdit{offset, address, value, false});
    emit byte_changed(offset);
    set_modified(true);
    return true;
}

int ByteDocument::unwritten_edit_count() const
{
    int count = 0;
    for (const PendingEdit &edit : edits_)
        count += edit.written ? 0 : 1;
    return count;
}

void ByteDocument::mark_written(quint32 address, quint8 value)
{
    const auto edit = edits_.find(address);
    // The value is compared because the byte may have been edited again after the write was sent;
    // that newer edit stays unwritten.
    if (edit != edits_.end() && edit->value == value)
        edit->written = true;
}

void ByteDocument::drop_edits()
{
    edits_.clear();
}

void ByteDocument::set_modified(bool modified)
{
    if (modified_ == modified)
        return;
    modified_ = modified;
    emit modified_changed(modified);
}
