#pragma once

#include "memory/flash_image.h"

#include <QByteArray>
#include <QVector>

#include <optional>

// Flash sectors as a full Program leaves them, and the search for the sectors of the chip that
// differ from them, made with the chip's checksums alone.
namespace changed_sectors {

// Sectors first..last of the flash bank, both included.
struct SectorSpan {
    int first = 0;
    int last = 0;

    int count() const { return last - first + 1; }
    quint32 address() const; // of its first byte
    qint64 size() const;     // its bytes
};

bool operator==(const SectorSpan &a, const SectorSpan &b);

// The runs of consecutive sectors in an ascending list of sector indexes.
QVector<SectorSpan> spans_of(const QVector<int> &sectors);

// `span` cut into at most `parts` runs of consecutive sectors, their sizes differing by at
// most one sector, in order.
QVector<SectorSpan> split(const SectorSpan &span, int parts);

// The image laid into flash as a full Program leaves it: every sector the image touches is
// erased and written, so its bytes outside the image read 0xFF; the sectors it does not touch
// keep what they hold and are none of its business.
class SectorImage {
public:
    // Nothing for an image without bytes, or with bytes outside flash.
    static std::optional<SectorImage> of(const FlashImage &image);

    // The sectors the image touches, ascending.
    const QVector<int> &sectors() const { return touched; }
    // Their runs of consecutive sectors.
    QVector<SectorSpan> extents() const { return spans_of(touched); }

    // The span's bytes after a full Program.
    QByteArray contents(const SectorSpan &span) const;
    // How many of them are the image's own.
    qint64 image_bytes(const SectorSpan &span) const;

    // What to write into the span once it is erased: from the word of its first image byte to
    // the word of its last, 0xFF between the image's pieces, as one run the driver takes whole.
    struct Piece {
        quint32 address = 0;
        QByteArray bytes;
    };
    Piece piece(const SectorSpan &span) const;

private:
    QByteArray flash;      // the whole bank; 0xFF where the image has no byte
    QByteArray image_byte; // one a byte of flash: 1 where the image has a byte
    QVector<int> touched;
};

// Finds the sectors whose contents differ from the image's, with one checksum of the chip's
// a span: each extent of the image first, then the parts of a span that differs, down to single
// sectors. Where most parts of a span differ, the change is taken to be as dense throughout it:
// its parts not yet checked and those that differ count as changed whole, since checking them
// further would take about as long as writing them. Writing a sector that held the image
// already leaves it as it was.
class ChangedSectorSearch {
public:
    explicit ChangedSectorSearch(const QVector<SectorSpan> &extents);

    // The span whose checksum is wanted next; nothing once the search is over.
    std::optional<SectorSpan> next() const;
    // The chip's answer for next(): whether its checksum equals the image's.
    void answer(bool matches);

    bool finished() const { return next_family >= families.size(); }
    // The sectors found to differ or counted as changed, ascending.
    QVector<int> changed() const;
    // The sectors decided so far: found equal, found to differ or counted as changed.
    const QVector<SectorSpan> &decided() const { return decided_spans; }

    // Parts a differing span is cut into.
    static constexpr int parts_per_span = 8;

private:
    // Spans checked together: the extents, or the parts of one span that differs.
    struct Family {
        QVector<SectorSpan> spans;
        QVector<bool> matches;
        bool extents = false;
    };
    void settle(const Family &family);

    QVector<Family> families;
    int next_family = 0;
    QVector<int> changed_sectors;
    QVector<SectorSpan> decided_spans;
};

} // namespace changed_sectors
