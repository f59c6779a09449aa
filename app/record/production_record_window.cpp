/*
 * Shows the record's entries in a table the user can filter, refresh and export as CSV. Entries go
 * from the primary database into the table model and through a sorting and filtering proxy to the
 * view, which draws each entry in the colour of its result. The filter box acts on the proxy
 * alone, so a refresh replaces the model's entries and leaves the filter in force. Export reads
 * back through the same proxy. The constructor does the first load itself.
 */
#include "app/record/production_record_window.h"

#include "app/memory/file_dialogs.h"
#include "app/message_boxes.h"
#include "platform/file_replace.h"
#include "record/production_record.h"
#include "record/record_table_model.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cstring>

QVariant ResultColourProxy::data(const QModelIndex &index, int role) const
{
    if (role != Qt::ForegroundRole)
        return QSortFilterProxyModel::data(index, role);
    // The base class maps the proxy index to its source row, so the colour follows the entry when
    // filtering moves it.
    const QVariant result =
        QSortFilterProxyModel::data(index, record::RecordTableModel::ResultRole);
    // Checked before the conversion: an invalid value would turn into 0 and be read as whichever
    // result has that number.
    if (!result.isValid())
        return QVariant();
    switch (record::Result(result.toInt())) {
    case record::Result::Succeeded:
        return QBrush(QColor(0x00, 0x80, 0x00));
    case record::Result::Skipped:
        return QVariant();
    case record::Result::Failed:
    case record::Result::ConnectionLost:
    case record::Result::Interrupted:
        return QBrush(Qt::red);
    }
    // Reached when the number matches none of the cases above; the text then keeps the view's
    // default colour.
    return QVariant();
}

ProductionRecordWindow::ProductionRecordWindow(record::ProductionRecord &production,
                                               QWidget *parent)
    : QWidget(parent), production(production), table(new record::RecordTableModel(this)),
      filtered(new ResultColourProxy(this)), filter_edit(new QLineEdit(this)),
      status(new QLabel(this))
{
    setObjectName(QStringLiteral("ProductionRecordWindow"));
    setWindowTitle(QStringLiteral("Production Record"));
    filtered->setSourceModel(table);
    // Column -1 makes the proxy look for the filter text in every column.
    filtered->setFilterKeyColumn(-1);
    filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);

    filter_edit->setObjectName(QStringLiteral("lineEditRecordFilter"));
    filter_edit->setPlaceholderText(QStringLiteral("Filter"));
    filter_edit->setClearButtonEnabled(true);
    // As a fixed string the text is matched literally, so typing "." or "(" has no pattern
    // meaning.
    connect(filter_edit, &QLineEdit::textChanged, filtered,
            &QSortFilterProxyModel::setFilterFixedString);

    auto *export_button = new QPushButton(QStringLiteral("Export CSV..."), this);
    export_button->setObjectName(QStringLiteral("pushButtonExportCsv"));
    connect(export_button, &QPushButton::clicked, this, &ProductionRecordWindow::export_csv);
    auto *reload_button = new QPushButton(QStringLiteral("Refresh"), this);
    reload_button->setObjectName(QStringLiteral("pushButtonRecordRefresh"));
    connect(reload_button, &QPushButton::clicked, this, &ProductionRecordWindow::reload);

    auto *view = new QTableView(this);
    view->setObjectName(QStringLiteral("tableViewRecord"));
    view->setModel(filtered);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);

    status->setObjectName(QStringLiteral("labelRecordStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *top = new QHBoxLayout;
    top->addWidget(filter_edit, 1);
    top->addWidget(reload_button);
    top->addWidget(export_button);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view, 1);
    layout->addWidget(status);
    setMinimumSize(1040, 400); // the serial number and result columns in view
    // Loaded before the columns are sized, because their widths are measured from the rows. Later
    // refreshes leave the widths alone, including those the user has set.
    reload();
    view->resizeColumnsToContents();
}

void ProductionRecordWindow::reload()
{
    QString error;
    record::Database *database = production.primary(&error);
    std::optional<QVector<record::Entry>> entries;
    if (database)
        entries = database->entries(record::Filter{}, &error);
    // Entries stay unset both when there is no primary database and when reading it fails, with
    // `error` passed to either call. The table is emptied so that old rows do not stand beside the
    // error.
    if (!entries) {
        table->set_entries({});
        status->setStyleSheet(QStringLiteral("color: red"));
        status->setText(error);
        return;
    }
    table->set_entries(*entries);
    // Takes away the red that an earlier failed load may have left.
    status->setStyleSheet(QString());
    // Counts all entries read, even those the filter hides. The location is put in last, so a "%1"
    // within it is not replaced.
    status->setText(
        QStringLiteral("%1 records in %2").arg(entries->size()).arg(production.location_text()));
}

void ProductionRecordWindow::export_csv()
{
    const QString path = file_dialogs::save_csv(this, QStringLiteral("Export CSV"),
                                                QStringLiteral("production-record.csv"));
    if (path.isEmpty())
        return;
    // The rows the filter shows, in the order shown: the user picks what to export with it.
    QVector<record::Entry> shown;
    // Proxy rows are not model rows: if the filter leaves only model rows 2 and 5, proxy rows 0
    // and 1 map back to them.
    for (int row = 0; row < filtered->rowCount(); ++row)
        shown.append(table->entries().at(filtered->mapToSource(filtered->index(row, 0)).row()));
    const QByteArray bytes = record::to_csv(shown).toUtf8();
    int error = 0;
    if (!platform::replace_file(QFile::encodeName(path).toStdString(), bytes.constData(),
                                std::size_t(bytes.size()), &error)) {
        // A write error adds the system's reason to the message; any other failure names only the
        // path.
        const QString text = platform::is_write_error(error)
                                 ? QStringLiteral("Can not write file %1: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                                 : QStringLiteral("Can not open file ") + path;
        message_boxes::warning(this, text.toHtmlEscaped());
    }
}
