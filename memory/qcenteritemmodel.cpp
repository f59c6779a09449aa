/*
 * Answers the alignment role from the column number alone and leaves other roles to the base
 * class, so an alignment stored on an item has no effect.
 */
#include "memory/qcenteritemmodel.h"

#include "memory/hex_grid_rules.h"

QCenterItemModel::QCenterItemModel(QObject *parent) : QStandardItemModel(parent) {}

QVariant QCenterItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return index.column() == hex_grid::ascii_column ? int(Qt::AlignLeft) : int(Qt::AlignCenter);
    return QStandardItemModel::data(index, role);
}
