#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QStandardItem;
QT_END_NAMESPACE

// Builds the 18 items of one grid row for the bytes at `row_offset`: the address cell and the
// ASCII cell not editable, byte cells past the end of `bytes` left empty. The items belong to
// the caller until they are handed to a model.
QList<QStandardItem *> make_grid_row(const QByteArray &bytes, int row_offset, quint32 base_address);
