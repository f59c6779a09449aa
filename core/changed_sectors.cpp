/*
 * Lays a program image out over the whole flash and narrows down which sectors differ from it,
 * asking about as few spans as it can. The search does no reading itself: the caller takes a span
 * from next(), compares it with the chip and hands the verdict to answer(), in strict alternation.
 * Spans wait in families, worked through in queue order; a differing span may be split into a new
 * family at the end of the queue. Once the queue is used up, changed() gives the sectors to write,
 * which spans_of() can join into runs.
 */
#include "core/changed_sectors.h"

#include "chip/memory_map.h"

#include <algorithm>

namespace changed_sectors {

quint32 SectorSpan::address() const
{
    return chip::flash_base + quint32(first) * chip::flash_sector_size;
}

qint64 SectorSpan::size() const
{
    return qint64(count()) * chip::flash_sector_size;
}

bool operator==(const SectorSpan &a, const SectorSpan &b)
{
    return a.first == b.first && a.last == b.last;
}

// Joins neighbours only when the list ascends: 2, 3, 4, 7 gives 2-4 and 7-7. A repeated sector
// starts a span of its own.
QVector<SectorSpan> spans_of(const QVector<int> &sectors)
{
    QVector<SectorSpan> spans;
    for (const int sector : sectors) {
        if (!spans.isEmpty() && spans.last().last + 1 == sector)
            spans.last().last = sector;
        else
            spans.append({sector, sector});
    }
    return spans;
}

QVector<SectorSpan> split(const SectorSpan &span, int parts)
{
    const int count = span.count();
    // More parts than sectors would leave empty pieces, so the number is capped; the span must
    // hold at least one sector. Ten sectors in four parts give 3, 3, 2, 2.
    parts = qBound(1, parts, count);
    QVector<SectorSpan> pieces;
    int first = span.first;
    for (int i = 0; i < parts; ++i) {
        // The first (count % parts) pieces take one sector more.
        const int size = count / parts + (i < count % parts ? 1 : 0);
        pieces.append({first, first + size - 1});
        first += size;
    }
    return pieces;
}

std::optional<SectorImage> SectorImage::of(const FlashImage &image)
{
    if (image.is_empty() || !image.error.isEmpty())
        return std::nullopt;
    SectorImage laid;
    laid.flash = QByteArray(int(chip::flash_size), char(0xff));
    // Marks which bytes come from the image, since an 0xFF in the image looks just like the
    // filler.
    laid.image_byte = QByteArray(int(chip::flash_size), char(0));
    for (const ByteRange &range : image.ranges) {
        if (!chip::flash_holds(range.address, quint64(range.size)))
            return std::nullopt;
        const int offset = int(range.address - chip::flash_base);
        laid.flash.replace(offset, int(range.size),
                           image.bytes.mid(int(range.offset), int(range.size)));
        laid.image_byte.replace(offset, int(range.size), QByteArray(int(range.size), char(1)));
    }
    for (int sector = 0; sector < int(chip::flash_sector_count); ++sector)
        if (laid.image_byte.mid(sector * int(chip::flash_sector_size), int(chip::flash_sector_size))
                .contains(char(1)))
            laid.touched.append(sector);
    if (laid.touched.isEmpty())
        return std::nullopt;
    return laid;
}

QByteArray SectorImage::contents(const SectorSpan &span) const
{
    return flash.mid(int(span.address() - chip::flash_base), int(span.size()));
}

qint64 SectorImage::image_bytes(const SectorSpan &span) const
{
    return image_byte.mid(int(span.address() - chip::flash_base), int(span.size())).count(char(1));
}

SectorImage::Piece SectorImage::piece(const SectorSpan &span) const
{
    const int from = int(span.address() - chip::flash_base);
    const int to = from + int(span.size());
    const int first = image_byte.indexOf(char(1), from);
    const int last = image_byte.lastIndexOf(char(1), to - 1);
    if (first < 0 || first >= to || last < from)
        return {};
    // Whole words: the bytes added read 0xFF, as the erased sector does.
    const int start = first & ~3;
    const int end = (last + 4) & ~3;
    return {chip::flash_base + quint32(start), flash.mid(start, end - start)};
}

ChangedSectorSearch::ChangedSectorSearch(const QVector<SectorSpan> &extents)
{
    if (!extents.isEmpty())
        families.append({extents, {}, true});
}

// Changes nothing, so it returns the same span until answer() is called.
std::optional<SectorSpan> ChangedSectorSearch::next() const
{
    if (finished())
        return std::nullopt;
    const Family &family = families.at(next_family);
    return family.spans.at(family.matches.size());
}

void ChangedSectorSearch::answer(bool matches)
{
    if (finished())
        return;
    Family &family = families[next_family];
    family.matches.append(matches);
    // Most parts of a span differing already: the ones not yet checked are taken as changed
    // too, a checksum of them would cost about as much as writing them.
    const int differing = int(std::count(family.matches.begin(), family.matches.end(), false));
    // With eight parts the fifth mismatch ends the family. The extents given at the start are
    // exempt: each gets its own check.
    if (!family.extents && 2 * differing > family.spans.size())
        family.matches.resize(family.spans.size()); // false: not found equal
    if (family.matches.size() < family.spans.size())
        return;
    // A copy, because settle() appends to families and may move the element that the reference
    // points to.
    const Family answered = family;
    ++next_family;
    settle(answered);
}

void ChangedSectorSearch::settle(const Family &family)
{
    const int differing = int(std::count(family.matches.begin(), family.matches.end(), false));
    // Up to half of the parts differing: a change this sparse is worth narrowing down.
    const bool narrow = family.extents || 2 * differing <= family.spans.size();
    for (int i = 0; i < family.spans.size(); ++i) {
        const SectorSpan &span = family.spans.at(i);
        if (family.matches.at(i)) {
            decided_spans.append(span);
        } else if (span.count() > 1 && narrow) {
            families.append({split(span, parts_per_span), {}, false});
        } else {
            for (int sector = span.first; sector <= span.last; ++sector)
                changed_sectors.append(sector);
            decided_spans.append(span);
        }
    }
}

QVector<int> ChangedSectorSearch::changed() const
{
    // Sectors are collected in the order they were decided: with extents 0-7 and 9 both differing,
    // 9 comes before any of 0-7.
    QVector<int> sorted = changed_sectors;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace changed_sectors
