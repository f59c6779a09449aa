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

// Rows shown for n bytes: an empty array still gets one row.
int row_count(int byte_count);

// "%08X" of the row's first address.
QString address_text(quint32 address);

// Two lower-case hex digits.
QString byte_text(quint8 value);

// A byte in the ASCII column: the byte itself in 32..126, otherwise ".".
QChar ascii_char(quint8 byte);

// A typed cell value: optional sign, optional 0x/0X prefix, hex digits of either case, in
// the signed 32-bit range. Anything else (also an empty text) fails.
bool parse_cell_number(const QString &text, qint32 *value);

// What one edited byte cell asks for.
struct CellEdit {
    enum class Action {
        Ignore,     // nothing to do: no bytes, or an emptied cell that shows no byte
        OutOfRange, // text typed into a cell that shows no byte: warn and clear the cell
        NotANumber, // warn and put the old value back
        Unchanged,  // the stored value in another form: leave it as typed
        Apply,      // store `value` at `offset`
    };
    Action action = Action::Ignore;
    int offset = -1;
    quint8 old_value = 0;
    quint8 value = 0;
};

// Decides an edit of a byte cell holding `text` over `bytes`; `offset` is the byte the cell
// shows, -1 for a cell that shows none (past the end, or in a gap of an image).
CellEdit decide_cell_edit(const QByteArray &bytes, qint64 offset, const QString &text);

} // namespace hex_grid
