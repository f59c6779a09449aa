#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Text and edit rules of the hex grids: sixteen bytes a row, an address column (0), byte
// columns (1..16) and an ASCII column (17). Kept apart from the widgets so they can be
// checked without a window.
namespace hex_grid {

constexpr int bytes_per_row = 16;
constexpr int address_column = 0;
constexpr int ascii_column = 17;
constexpr int column_count = 18;

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(QChar c);

// Rows shown for n bytes: an empty array still gets one row.
int row_count(int byte_count);

// "%08X" of the row's first address.
QString address_text(quint32 address);

// Two lower-case hex digits.
QString byte_text(quint8 value);

// Four blanks and one character per byte of the row starting at `row_offset` (stopping at
// the end of `bytes`): the byte itself in 32..126, otherwise ".".
QString ascii_text(const QByteArray &bytes, int row_offset);

// A typed cell value: optional sign, optional 0x/0X prefix, hex digits of either case, in
// the signed 32-bit range. Anything else (also an empty text) fails.
bool parse_cell_number(const QString &text, qint32 *value);

// What one edited byte cell asks for.
struct CellEdit {
    enum class Action {
        Ignore,     // nothing to do: no bytes, address/ASCII column, empty cell past the end
        OutOfRange, // text typed into a cell past the end: warn and clear the cell
        NotANumber, // warn and put the old value back
        Unchanged,  // the stored value in another form: leave it as typed
        Apply,      // store `value` at `offset`
    };
    Action action = Action::Ignore;
    int offset = -1;
    quint8 old_value = 0;
    quint8 value = 0;
};

// Decides an edit of the cell at (row, column) holding `text` over `bytes`.
CellEdit decide_cell_edit(const QByteArray &bytes, int row, int column, const QString &text);

} // namespace hex_grid
