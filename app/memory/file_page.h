#pragma once

#include "memory/byte_document.h"
#include "memory/flash_image.h"
#include "server/log_entry.h"

#include <QObject>
#include <QString>
#include <QVector>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QModelIndex;
class QTabWidget;
class QTableView;
class QWidget;
QT_END_NAMESPACE

class ProgressPopup;
class QCenterItemModel;

// The File tab: the image opened last, its bytes in the File grid with the edits typed there,
// View > Flash Image (the image at its flash addresses instead of the file's bytes), and Open,
// Close and Save As of the file. Which files were opened lately is the window's business.
class FilePage : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QTableView *grid;
        QTabWidget *tabs; // the page is the tab at `tab`
        int tab;
        QLabel *caption;      // the status bar's left: the open file's path, else what it says now
        QAction *flash_image; // View > Flash Image, checked as the settings keep it
    };

    // `window` carries the boxes and dialogs.
    FilePage(const Widgets &widgets, ProgressPopup &popup, QWidget *window);
    ~FilePage() override;

    // The file opened last, empty when none.
    const QString &path() const { return file_path; }
    bool is_open() const { return !file_path.isEmpty(); }
    // The file's own bytes as read at Open, with the edits typed into the File grid.
    const ByteDocument &document() const { return file_bytes; }

    // Opens the image at `path` into the File tab; a file refused or unreadable is told in a
    // box and leaves the open one as it was (false).
    bool open(const QString &path);
    void close();
    // View > Flash Image: the grid shows the image at its flash addresses, or the file's bytes.
    void show_flash_image(bool shown);
    // Save As of the File tab, proposed in `folder`: the path written, empty when nothing was.
    QString save_as(const QString &folder);

    // The image read from the file's bytes, with the edits made in the Flash Image view.
    FlashImage image();
    // The image's figures, or in red why the file holds none.
    LogEntry image_log();
    // Compare with Device found these bytes differing in the image at `image_path`: marked
    // where the grid shows that image.
    void mark_differences(const QString &image_path, const QVector<quint64> &addresses);

signals:
    void logged(const LogEntry &entry);

private:
    // The grid's document: the file's bytes, or with Flash Image the image's.
    ByteDocument &shown_document();
    bool load(const QString &path);
    void fill_grid();
    void forget_image();
    void apply_cell_edit(const QModelIndex &index);
    void show_modified(bool modified);

    Widgets widgets;
    ProgressPopup &popup;
    QWidget *window;
    QCenterItemModel *model;
    const QString idle_caption;
    QString file_path;
    ByteDocument file_bytes;
    // The image is read from the file's bytes when first shown, its bytes kept (and edited)
    // here; the reading keeps its ranges and error.
    ByteDocument image_bytes;
    FlashImage image_reading;
    bool image_read = false;
    bool flash_image_view = false;
};
