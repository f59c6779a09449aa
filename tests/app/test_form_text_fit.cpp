// Every text of every window fits its widget at the installed fonts: each secondary window as
// the tool shows it (a child of the main window, whose style sheet reaches it) and alone, at
// the desktop's font size and at a larger one.
#include "app/downloader/downloader_widget.h"
#include "app/loading_widget.h"
#include "app/mainwindow.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "app/settings/settings_widget.h"
#include "app/window_placement.h"
#include "support/text_fit.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <functional>

namespace {

using MakeWindow = std::function<QWidget *(MainWindow *parent)>;

// A window with a parent goes through the tool's own route for secondary windows. With null there
// is no parent to centre on, so it is sized, centred and shown here.
QWidget *shown_secondary(QWidget *window, MainWindow *parent)
{
    if (parent)
        show_as_secondary_window(window);
    else {
        size_and_centre(window, nullptr);
        window->show();
    }
    // Returned so that a factory in the table can build and show its window in one expression.
    return window;
}

// It has the signature of MakeWindow, so the table takes it by name, without a lambda around it.
QWidget *shown_progress(MainWindow *parent)
{
    auto *progress = new LoadingWidget(parent);
    // The longest text the operations show: Program with its speed.
    progress->set_text(QStringLiteral("Programing... 1023.9 KiB/s"));
    progress->show_centred();
    return progress;
}

} // namespace

// addColumn and QFETCH carry the factory in Qt's metatype system, which needs this declaration. It
// must stand at global scope, so it comes after the unnamed namespace closes.
Q_DECLARE_METATYPE(MakeWindow)

class TestFormTextFit : public QObject {
    Q_OBJECT

    QFont desktop_font;

private slots:
    void initTestCase() { desktop_font = QApplication::font(); }
    // Runs after each row, also a failed one, so a row's larger font does not reach the next.
    void cleanup() { QApplication::setFont(desktop_font); }

    // Makes 18 rows: for each of two font sizes the main window once, and four secondary windows
    // both as a child and alone.
    void every_text_fits_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<bool>("as_child");
        QTest::addColumn<int>("point_size"); // 0: the desktop's

        const QList<std::pair<const char *, MakeWindow>> windows{
            {"option bytes",
             [](MainWindow *parent) {
                 return shown_secondary(new OptionBytesWidget(parent), parent);
             }},
            {"downloader",
             [](MainWindow *parent) {
                 return shown_secondary(new DownloaderWidget(parent), parent);
             }},
            {"settings",
             [](MainWindow *parent) {
                 return shown_secondary(new SettingsWidget(parent), parent);
             }},
            {"progress", shown_progress},
        };
        for (int point_size : {0, 13}) {
            const QByteArray size_name =
                point_size ? QByteArray::number(point_size) + "pt" : "desktop";
            // This factory hands back its parent, so its row must pass true for as_child: with
            // false it would return null. The lambda is wrapped because the value's type must be
            // exactly that of the column.
            QTest::newRow("main window, " + size_name)
                << MakeWindow([](MainWindow *parent) { return static_cast<QWidget *>(parent); })
                << true << point_size;
            for (const auto &[name, make] : windows) {
                QTest::newRow(QByteArray(name) + " in the main window, " + size_name)
                    << make << true << point_size;
                QTest::newRow(QByteArray(name) + " alone, " + size_name)
                    << make << false << point_size;
            }
        }
    }

    void every_text_fits()
    {
        QFETCH(MakeWindow, make);
        QFETCH(bool, as_child);
        QFETCH(int, point_size);
        // Set before the driver and the window under test are made, so that both are built with
        // this font.
        if (point_size) {
            QFont font = desktop_font;
            font.setPointSize(point_size);
            QApplication::setFont(font);
        }
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &main_window = w.window();
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));
        QPointer<QWidget> window = make(as_child ? &main_window : nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A parent would bring its style sheet along, and the row would repeat the child case.
        if (!as_child)
            QVERIFY(!window->parentWidget());

        const QStringList cut = text_fit::cut_off_texts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        // A window shown alone has no parent to delete it. The main window belongs to the driver
        // and is left to it.
        if (window != &main_window)
            delete window;
    }

    // The check itself finds a cut-off label and a cut-off combo item.
    void a_narrow_widget_is_reported()
    {
        // No layout is used, so the children keep the sizes given here: 16 characters in 60
        // pixels, and a combo item in 70 that also hold the arrow. The window itself is larger
        // than both, so only the widgets' own sizes cut the texts.
        QWidget window;
        auto *label = new QLabel(QStringLiteral("Debugger Driver:"), &window);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(0, 0, 60, 12);
        auto *combo = new QComboBox(&window);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItem(QString::fromUtf8("1 软件watchdog"));
        combo->setGeometry(0, 20, 70, 24);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString cut = text_fit::cut_off_texts(&window).join(QLatin1Char('\n'));
        QVERIFY2(cut.contains(QStringLiteral("label \"Debugger Driver:\"")), qPrintable(cut));
        QVERIFY2(cut.contains(QString::fromUtf8("combo \"1 软件watchdog\"")), qPrintable(cut));
    }
};

QTEST_MAIN(TestFormTextFit)
#include "test_form_text_fit.moc"
