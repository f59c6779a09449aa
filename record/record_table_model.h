#pragma once

#include "record/record_entry.h"

#include <QAbstractTableModel>
#include <QVector>

// The record as a table for a view: one row per entry in the order given (newest first as the
// database gives them), one column per field. Qt Core only: the window puts a filter proxy and
// a table view on it.
namespace record {

class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The result of a row as record::Result, for a view that colours failures.
    static constexpr int ResultRole = Qt::UserRole + 1;

    explicit RecordTableModel(QObject *parent = nullptr);

    void set_entries(const QVector<Entry> &entries);
    const QVector<Entry> &entries() const { return rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVector<Entry> rows;
};

} // namespace record
