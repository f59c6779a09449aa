#pragma once

#include <QStandardItemModel>

// The hex grids' model: a standard item model whose cells are centred, except the ASCII
// column, which reads better left-aligned.
class QCenterItemModel : public QStandardItemModel {
    Q_OBJECT

public:
    explicit QCenterItemModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
