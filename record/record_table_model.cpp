/*
 * Shows a list of entries to a Qt view as a flat, read-only table. set_entries() replaces the
 * model's whole list; data() then picks the entry by row and has cell() make the text for the
 * column, or hands out the result as a number under ResultRole. Nothing is cached, so the texts
 * are made anew at each request.
 */
#include "record/record_table_model.h"

namespace record {

namespace {

// The values are the view's column numbers and also index `headers`, so both must keep the same
// order. ColumnCount has to stay last, since its value is the number of columns before it.
enum Column {
    Time,
    Station,
    Operation,
    Probe,
    Image,
    Crc,
    SerialNumber,
    ResultColumn,
    Sectors,
    Duration,
    Failure,
    ColumnCount
};

// The array's size is fixed by ColumnCount: a surplus title does not compile, but a forgotten one
// leaves a null pointer at the end.
const char *const headers[ColumnCount] = {"Time (UTC)", "Station",  "Operation",     "Probe",
                                          "Image",      "CRC-32",   "Serial Number", "Result",
                                          "Sectors",    "Duration", "Failure"};

QString cell(const Entry &entry, int column)
{
    switch (column) {
    case Time:
        return entry.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case Station:
        return entry.station;
    case Operation:
        return entry.operation;
    case Probe:
        return entry.probe_serial;
    case Image:
        return entry.image_path;
    case Crc:
        return entry.image_path.isEmpty()
                   ? QString()
                   : QStringLiteral("%1").arg(entry.image_crc32, 8, 16, QLatin1Char('0'));
    case SerialNumber:
        return entry.serial_number;
    case ResultColumn:
        return result_name(entry.result);
    // The total is the sum of both counts: 3 written and 5 skipped give "3 of 8 written". A
    // negative count leaves the cell blank.
    case Sectors:
        // Skip Unchanged's Program: the sectors written of those the image touches.
        return entry.sectors_written < 0 ? QString()
                                         : QStringLiteral("%1 of %2 written")
                                               .arg(entry.sectors_written)
                                               .arg(entry.sectors_written + entry.sectors_skipped);
    case Duration:
        // Dividing by 1000.0 keeps the fraction that integer division would lose: 1234 ms gives
        // "1.23 s".
        return QStringLiteral("%1 s").arg(entry.duration_ms / 1000.0, 0, 'f', 2);
    case Failure:
        return entry.failure;
    default:
        return QString();
    }
}

} // namespace

RecordTableModel::RecordTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordTableModel::set_entries(const QVector<Entry> &entries)
{
    // The list may change only between these two calls, which tell attached views to drop their
    // old indexes and read everything again.
    beginResetModel();
    rows = entries;
    endResetModel();
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; returning the row count there would
    // make the table look like a tree.
    return parent.isValid() ? 0 : rows.size();
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    // Guards rows.at(), which must not be called beyond the end of the list. A column out of range
    // needs no check, as cell() answers it with an empty text.
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Entry &entry = rows.at(index.row());
    // Answered for any column, so a view can colour the whole row from whichever cell it is
    // painting.
    if (role == ResultRole)
        return int(entry.result);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cell(entry, index.column());
    return QVariant();
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers, other roles and sections out of range go to the base class, which numbers the
    // rows; the range test also protects the array access below.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(headers[section]);
}

} // namespace record
