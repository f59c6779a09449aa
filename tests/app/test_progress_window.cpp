#include "app/loading_widget.h"
#include "app/mainwindow.h"
#include "app/window_placement.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

class TestProgressWindow : public QObject {
    Q_OBJECT

private slots:
    void centres_on_screens_with_any_origin_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("primary") << QRect(0, 0, 1920, 1080) << QPoint(735, 450);
        QTest::newRow("right of primary") << QRect(1920, 0, 1280, 1024) << QPoint(2335, 422);
        QTest::newRow("left, above") << QRect(-1280, -200, 1281, 1025) << QPoint(-865, 222);
    }
    void centres_on_screens_with_any_origin()
    {
        QFETCH(QRect, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(centred_in(screen, QSize(450, 180)), expected);
    }

    void show_progress_creates_a_fresh_centred_popup()
    {
        MainWindow window;
        window.show_progress(QStringLiteral("Loading..."));
        LoadingWidget *first = window.progress_window();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->size(), QSize(450, 180));
        QVERIFY(first->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(first->parentWidget(), &window);
        QCOMPARE(first->findChild<QLabel *>("label")->text(), QStringLiteral("Loading..."));
        auto *bar = first->findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->value(), 24); // the form's value until the first update
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(first->pos(), centred_in(window.screen()->geometry(), QSize(450, 180)));

        QPointer<LoadingWidget> replaced(first);
        window.show_progress(QStringLiteral("Erasing..."));
        QVERIFY(replaced.isNull());
        window.set_progress_range(0, 63);
        window.set_progress_value(7);
        bar = window.progress_window()->findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->maximum(), 63);
        QCOMPARE(bar->value(), 7);

        QPointer<LoadingWidget> last(window.progress_window());
        window.close_progress();
        QVERIFY(last.isNull());
        QCOMPARE(window.progress_window(), nullptr);
    }

    void updates_without_a_progress_window_do_nothing()
    {
        MainWindow window;
        window.set_progress_range(0, 10);
        window.set_progress_value(5);
        window.close_progress();
        QCOMPARE(window.progress_window(), nullptr);
    }
};

QTEST_MAIN(TestProgressWindow)
#include "test_progress_window.moc"
