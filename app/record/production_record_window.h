#pragma once

#include <QSortFilterProxyModel>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace record {
class ProductionRecord;
class RecordTableModel;
} // namespace record

// View > "Production Record": every recorded operation, newest first, a filter over all
// columns and "Export CSV..." of the rows the database holds.
class ProductionRecordWindow : public QWidget {
    Q_OBJECT

public:
    ProductionRecordWindow(record::ProductionRecord &production, QWidget *parent = nullptr);

    // Reads the record again from its database.
    void reload();

private:
    void export_csv();

    record::ProductionRecord &production;
    record::RecordTableModel *table;
    QSortFilterProxyModel *filtered;
    QLineEdit *filter_edit;
    QLabel *status;
};

// Colours each row by its result: failures red, successes green.
class ResultColourProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
