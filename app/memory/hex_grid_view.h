#pragma once

#include <QByteArray>
#include <QString>

QT_BEGIN_NAMESPACE
class QModelIndex;
class QObject;
class QTableView;
class QWidget;
QT_END_NAMESPACE

class ByteDocument;
class QCenterItemModel;

// What the Device and File pages share about their hex grids and the files they save.
namespace hex_grid_view {

// Lays `view` out for rows of sixteen bytes in a fixed-pitch face and gives it a model of its
// own, owned by `owner`, that views no document yet.
QCenterItemModel *set_up(QTableView *view, QObject *owner);

// Stores what was typed at `index` in the document `model` views, as the grids' rules allow;
// a value they refuse is told in a box on `window` and the cell shows its byte again. True
// when a byte was stored.
bool store_typed_byte(QCenterItemModel *model, ByteDocument &document, const QModelIndex &index,
                      QWidget *window);

// The name Save As proposes: `name` in `folder`, or as it is while no folder is known.
QString proposed_name(const QString &folder, const QString &name);

// Writes `bytes` to `path` whole or not at all; a box on `window` says why it could not.
bool save_file(QWidget *window, const QString &path, const QByteArray &bytes);

} // namespace hex_grid_view
