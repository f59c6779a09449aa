#pragma once

#include "app/loading_widget.h"
#include "app/mainwindow.h"
#include "settings/recent_files.h"
#include "support/file_dialog_answer.h"
#include "support/message_box_recorder.h"
#include "support/record_folder.h"
#include "support/sim_server.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

// Records the text of every progress window as it is shown.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("LoadingWidget"))
            if (auto *label = watched->findChild<QLabel *>(QStringLiteral("label")))
                shown.append(label->text());
        return false;
    }
};

// Recent files and the folder used last go into a file of the test's own while it lives, not
// into the settings file beside the tests.
class PrivateRecentStore {
public:
    explicit PrivateRecentStore(const QString &path) : previous(set_recent_files_store(path)) {}
    ~PrivateRecentStore() { set_recent_files_store(previous); }
    PrivateRecentStore(const PrivateRecentStore &) = delete;
    PrivateRecentStore &operator=(const PrivateRecentStore &) = delete;

private:
    QString previous;
};

// The real main window, connected through its own Connect action to the debug-server
// stand-in, with a chip state file of its own. Boxes are answered Yes, dialogs by `dialog`.
class ServerWindow {
public:
    ServerWindow() : boxes(QMessageBox::Yes) { state.exportToEnvironment(); }

    ~ServerWindow()
    {
        if (window.session()->state() != Session::State::Idle) {
            trigger("actionDisconnect");
            if (!QTest::qWaitFor(
                    [this] { return window.session()->state() == Session::State::Idle; }, 20000))
                qWarning("the debug server did not end after Disconnect");
        }
    }

    ServerWindow(const ServerWindow &) = delete;
    ServerWindow &operator=(const ServerWindow &) = delete;

    // Connect as the user does; true once the channel's banner arrived.
    bool connect()
    {
        trigger("actionConnect");
        return QTest::qWaitFor([this] { return window.session()->is_connected(); }, 30000);
    }

    void trigger(const char *action) { window.findChild<QAction *>(action)->trigger(); }

    QString log() const
    {
        return window.findChild<QTextBrowser *>("textBrowserLog")->toPlainText();
    }
    QString log_html() const
    {
        return window.findChild<QTextBrowser *>("textBrowserLog")->toHtml();
    }

    // Waits until the log holds `text`.
    bool wait_for_log(const QString &text, int timeout_ms = 20000)
    {
        return QTest::qWaitFor([&] { return log().contains(text); }, timeout_ms);
    }

    QPushButton *button(const char *name) const { return window.findChild<QPushButton *>(name); }

    QAbstractItemModel *device_model() const
    {
        return window.findChild<QTableView *>(QStringLiteral("tableViewDevice"))->model();
    }
    QString device_text(int row, int column) const
    {
        return device_model()->index(row, column).data().toString();
    }
    QBrush device_background(int row, int column) const
    {
        return device_model()->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
    }

    // Reads a block as the user does and waits until it is in the Device grid.
    bool read(const QString &address, const QString &size, int expected_bytes)
    {
        window.findChild<QLineEdit *>(QStringLiteral("lineEditAddress"))->setText(address);
        window.findChild<QLineEdit *>(QStringLiteral("lineEditSize"))->setText(size);
        QTest::mouseClick(button("pushButtonRead"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] {
                return window.device_document().bytes().size() == expected_bytes &&
                       button("pushButtonRead")->isEnabled() && window.progress_window() == nullptr;
            },
            20000);
    }

    // Opens an image through the Open dialog.
    void open(const QString &path)
    {
        dialog.answer_with(path);
        trigger("actionFileOpen");
    }

    QString write_file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    SimStateFile state;
    RecordFolder record; // the window's production record, before the window
    QTemporaryDir dir;   // files the test hands to the tool
    MessageBoxRecorder boxes;
    FileDialogAnswer dialog;
    ProgressWatcher progress;
    QTemporaryDir store_dir;
    PrivateRecentStore store{store_dir.filePath(QStringLiteral("recent.ini"))};
    MainWindow window;
};
