/*
 * Builds a MainWindow in an environment of its own, drives it by looking up actions and widgets by
 * object name, and reads results back from its session, log and grids. The constructor sets the
 * variables first and creates the window last; the destructor goes the other way. Lookups start
 * from the current main_window at each call, so they follow reopen(), but they need a window to
 * exist. The waiting methods run the event loop through QTest::qWaitFor until a condition holds
 * and return false on timeout. The QApplication must exist before the driver and outlive it.
 */
#include "support/window_driver.h"

#include "app/loading_widget.h"
#include "settings/debugger_settings.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

// Records the text of every progress window as it is shown.
class WindowDriver::ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    QStringList shown;

protected:
    // Installed on qApp, so it sees the events of other objects too and picks progress windows by
    // class name. The text is taken at the show event: a later change of the label is not
    // recorded, and a window shown twice adds two entries.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("LoadingWidget"))
            if (auto *label = watched->findChild<QLabel *>(QStringLiteral("label")))
                shown.append(label->text());
        // False lets the event go on to its receiver; true would keep the window from handling its
        // own show.
        return false;
    }
};

// Environment variables set for the driver's lifetime, put back newest first.
class WindowDriver::Environment {
public:
    ~Environment() { restore(); }

    void set(const char *name, const QByteArray &value)
    {
        // A null value marks a variable that was not set, so restore() can unset it rather than
        // leave it empty.
        saved.append(
            {QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    void restore()
    {
        // Order matters when one name was set twice: going from A to B to C saves A, then B, and
        // taking the last first puts back B, then A. The list ends empty, so a second call does
        // nothing.
        while (!saved.isEmpty()) {
            const auto [name, value] = saved.takeLast();
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }

private:
    QList<QPair<QByteArray, QByteArray>> saved;
};

WindowDriver::WindowDriver(Server server)
    : server(server), environment(std::make_unique<Environment>()), box_answers(QMessageBox::Yes),
      progress(std::make_unique<ProgressWatcher>())
{
    environment->set("QZ_VADE32_SETTINGS",
                     QFile::encodeName(settings_dir.filePath(QStringLiteral("QZ-Vade32.ini"))));
    if (server == Server::StandIn)
        environment->set("QZSIM_STATE", QFile::encodeName(state.path()));
    // Created last, so that the variables, the box answers and the progress watcher are in place
    // before any of the window's code runs.
    main_window = std::make_unique<MainWindow>();
}

WindowDriver::~WindowDriver()
{
    // The session has to end while the window still exists, since disconnect() works through its
    // action.
    end_window();
    // Before the record folder puts its own variables back.
    environment->restore();
}

void WindowDriver::end_window()
{
    if (!main_window)
        return;
    // A failed disconnect only warns; the window is destroyed either way.
    if (session()->state() != Session::State::Idle && !disconnect())
        qWarning("the debug server did not end after Disconnect");
    main_window.reset();
}

void WindowDriver::destroy_unclosed()
{
    // Leaves main_window null: the destructor then skips the disconnect, and the accessors must
    // not be used until reopen() makes a new window.
    main_window.reset();
}

void WindowDriver::reopen()
{
    end_window();
    main_window = std::make_unique<MainWindow>();
}

QString WindowDriver::settings_path() const
{
    // Must stay the same path as the one the constructor puts in QZ_VADE32_SETTINGS.
    return settings_dir.filePath(QStringLiteral("QZ-Vade32.ini"));
}

void WindowDriver::set_debugger_settings(const QString &driver, const QString &speed)
{
    write_debugger_settings({driver, speed}, settings_path());
}

void WindowDriver::set_environment(const char *name, const QByteArray &value)
{
    environment->set(name, value);
}

QString WindowDriver::write_file(const QString &name, const QByteArray &content)
{
    const QString path = files.filePath(name);
    QFile file(path);
    // A failed open or a short write gives a null path. Folders named in `name` are not created,
    // so they have to exist already.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

void WindowDriver::hold_boxes_open(int ms)
{
    // Takes out the responder in force so the new one can wrap it. Calls add up: holding for 100
    // ms and then for 200 ms keeps a box up for 300 ms.
    message_boxes::Responder answer = message_boxes::set_responder({});
    message_boxes::set_responder([answer, ms](const message_boxes::Request &request) {
        QEventLoop reading;
        QTimer::singleShot(ms, &reading, &QEventLoop::quit);
        reading.exec();
        return answer(request);
    });
}

QStringList &WindowDriver::progress_shown()
{
    // Handed out by reference, so a test can clear the list between steps.
    return progress->shown;
}

QAction *WindowDriver::action(const char *name) const
{
    auto *found = find<QAction>(name);
    if (!found)
        qWarning("the window has no action %s", name);
    return found;
}

void WindowDriver::trigger(const char *name)
{
    if (QAction *found = action(name))
        found->trigger();
}

QPushButton *WindowDriver::button(const char *name) const
{
    return find<QPushButton>(name);
}

void WindowDriver::click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

QTabWidget *WindowDriver::tabs() const
{
    return find<QTabWidget>("tabWidget");
}

bool WindowDriver::connect(int timeout_ms)
{
    if (server == Server::None) {
        qWarning("a window driven without a debug server does not connect");
        return false;
    }
    trigger("actionConnect");
    // Triggering a disabled action does nothing, so in that case the wait runs to its timeout and
    // returns false.
    return QTest::qWaitFor([this] { return is_connected(); }, timeout_ms);
}

bool WindowDriver::disconnect(int timeout_ms)
{
    trigger("actionDisconnect");
    return wait_for_idle(timeout_ms);
}

bool WindowDriver::wait_for_idle(int timeout_ms)
{
    return QTest::qWaitFor([this] { return session()->state() == Session::State::Idle; },
                           timeout_ms);
}

ProgressPopup &WindowDriver::progress_popup() const
{
    // Belongs to the current window; a reference kept across reopen() dangles.
    return *main_window->findChild<ProgressPopup *>();
}

LoadingWidget *WindowDriver::progress_window() const
{
    return progress_popup().current();
}

TargetConnection &WindowDriver::connection() const
{
    return *main_window->findChild<TargetConnection *>();
}

FilePage &WindowDriver::file_page() const
{
    return *main_window->findChild<FilePage *>();
}

DevicePage &WindowDriver::device_page() const
{
    return *main_window->findChild<DevicePage *>();
}

bool WindowDriver::is_connected() const
{
    return session()->is_connected();
}

QString WindowDriver::log() const
{
    return find<QTextBrowser>("textBrowserLog")->toPlainText();
}

QString WindowDriver::log_html() const
{
    return find<QTextBrowser>("textBrowserLog")->toHtml();
}

QStringList WindowDriver::log_entries() const
{
    QStringList result;
    const QString text = log();
    // Splitting an empty text would give one empty entry instead of none.
    if (text.isEmpty())
        return result;
    // Drops the first two space-separated fields: "a b Verified OK" becomes "Verified OK". A line
    // with fewer than two spaces becomes an empty entry.
    for (const QString &line : text.split(QLatin1Char('\n')))
        result.append(line.section(QLatin1Char(' '), 2));
    return result;
}

bool WindowDriver::wait_for_log(const QString &text, int timeout_ms) const
{
    // Text already in the log satisfies this at once; to wait for a repeat, use
    // wait_for_log_after() with the log's earlier length.
    return QTest::qWaitFor([&] { return log().contains(text); }, timeout_ms);
}

bool WindowDriver::wait_for_log_after(int from, const QString &text, int timeout_ms) const
{
    return QTest::qWaitFor([&] { return log().mid(from).contains(text); }, timeout_ms);
}

QStringList WindowDriver::entries_in(const QString &colour) const
{
    // Each entry is a paragraph; a coloured one holds a span in that colour.
    static const QRegularExpression paragraph(QStringLiteral("<p[^>]*>(.*?)</p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // Matches only where the colour is the last property of the style attribute, spelled as
    // toHtml() writes it.
    const QString span = QStringLiteral("color:") + colour + QStringLiteral(";\">");
    QStringList result;
    auto it = paragraph.globalMatch(log_html());
    while (it.hasNext()) {
        const QString html = it.next().captured(1);
        if (!html.contains(span))
            continue;
        // Parsing the fragment again strips the tags and turns entities such as &lt; back into
        // characters, so the result compares with log_entries().
        QTextDocument document;
        document.setHtml(html);
        result.append(document.toPlainText().section(QLatin1Char(' '), 2));
    }
    return result;
}

bool WindowDriver::shown_red(const QString &text) const
{
    // [^<]* keeps the match inside one span, so text broken by a tag is not found. The text is
    // escaped twice: for HTML, as "a < b" stands in the log as "a &lt; b", then for the pattern,
    // so dots and brackets count literally.
    const QRegularExpression red(QStringLiteral("#ff0000;\">[^<]*") +
                                 QRegularExpression::escape(text.toHtmlEscaped()));
    return red.match(log_html()).hasMatch();
}

void WindowDriver::clear_log()
{
    find<QTextBrowser>("textBrowserLog")->clear();
}

QTableView *WindowDriver::grid_view(int grid) const
{
    // Any number other than device_grid selects the File grid.
    return find<QTableView>(grid == MainWindow::device_grid ? "tableViewDevice" : "tableViewFile");
}

QAbstractItemModel *WindowDriver::grid_model(int grid) const
{
    return grid_view(grid)->model();
}

QString WindowDriver::cell_text(int grid, int row, int column) const
{
    return grid_model(grid)->index(row, column).data().toString();
}

QBrush WindowDriver::cell_background(int grid, int row, int column) const
{
    return grid_model(grid)->index(row, column).data(Qt::BackgroundRole).value<QBrush>();
}

void WindowDriver::type(int grid, int row, int column, const QString &text)
{
    QAbstractItemModel *model = grid_model(grid);
    // The result of setData() is dropped; whether the model took the edit shows in cell_text().
    model->setData(model->index(row, column), text, Qt::EditRole);
}

QStringList WindowDriver::grid_addresses(int grid) const
{
    QStringList addresses;
    for (int row = 0; row < grid_model(grid)->rowCount(); ++row)
        addresses.append(cell_text(grid, row, 0));
    return addresses;
}

void WindowDriver::open(const QString &path)
{
    // The answer must be set before the action runs, because the dialog is asked for while it is
    // handled.
    dialog_answers.answer_with(path);
    trigger("actionFileOpen");
}

void WindowDriver::start_read(const QString &address, const QString &size)
{
    find<QLineEdit>("lineEditAddress")->setText(address);
    find<QLineEdit>("lineEditSize")->setText(size);
    click("pushButtonRead");
}

bool WindowDriver::read(const QString &address, const QString &size, int expected_bytes)
{
    start_read(address, size);
    return QTest::qWaitFor(
        [&] {
            // The byte count alone may already hold from an earlier block of the same length, so
            // the button must also be enabled again and the progress window gone.
            return device_page().document().bytes().size() == expected_bytes &&
                   button("pushButtonRead")->isEnabled() && progress_window() == nullptr;
        },
        20000);
}

bool WindowDriver::wait_for_no_progress(int timeout_ms) const
{
    return QTest::qWaitFor([this] { return progress_window() == nullptr; }, timeout_ms);
}
