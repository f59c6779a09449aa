#include "app/memory/hex_grid_view.h"

#include "app/memory/qcenteritemmodel.h"
#include "app/message_boxes.h"
#include "memory/hex_grid_rules.h"
#include "platform/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include <cstring>

namespace hex_grid_view {

QCenterItemModel *set_up(QTableView *view, QObject *owner)
{
    // The grids ask for Consolas; where it is missing, fall back to a fixed-pitch face so that
    // the byte columns stay aligned.
    QFont font = view->font();
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);

    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(15);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section{border-top:0px solid #E5E5E5;border-left:0px solid "
                       "#E5E5E5;border-right:0.5px solid #E5E5E5;border-bottom: 0.5px solid "
                       "#E5E5E5;background-color:white;padding:4px;}"));

    auto *model = new QCenterItemModel(owner);
    model->clear();
    view->setModel(model);

    view->setColumnWidth(hex_grid::address_column, 90);
    for (int column = 1; column <= hex_grid::bytes_per_row; ++column)
        view->setColumnWidth(column, 40);
    view->setColumnWidth(hex_grid::ascii_column, 200);
    return model;
}

bool store_typed_byte(QCenterItemModel *model, ByteDocument &document, const QModelIndex &index,
                      QWidget *window)
{
    const hex_grid::CellEdit edit = hex_grid::decide_cell_edit(
        document.bytes(), model->byte_offset(index.row(), index.column()),
        model->data(index).toString());
    using Action = hex_grid::CellEdit::Action;
    switch (edit.action) {
    case Action::Ignore:
    case Action::Unchanged:
        return false;
    case Action::OutOfRange:
    case Action::NotANumber:
        message_boxes::warning(window, edit.action == Action::OutOfRange
                                           ? QStringLiteral("Out of range")
                                           : QStringLiteral("Please input a number"));
        // Without the typed text the cell shows its byte again, or nothing past the end.
        model->clear_cell_text(index);
        return false;
    case Action::Apply:
        break;
    }
    // The document shows the byte in the grid and, for the Device grid, keeps it for Write.
    document.edit_byte(edit.offset, edit.value);
    model->set_mark(edit.offset, CellMark::Edited);
    return true;
}

QString proposed_name(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool save_file(QWidget *window, const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it only when every byte is on disk, so a
    // failed save never leaves a truncated file in place of a good one.
    int error = 0;
    if (platform::replace_file(QFile::encodeName(path).toStdString(), bytes.constData(),
                               std::size_t(bytes.size()), &error))
        return true;
    const QString text = platform::is_write_error(error)
                             ? QStringLiteral("Can not write file %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                             : QStringLiteral("Can not open file ") + path;
    message_boxes::warning(window, text.toHtmlEscaped());
    return false;
}

} // namespace hex_grid_view
