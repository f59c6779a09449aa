/*
 * Checks where progress pop-ups appear, what they show and when they go away, from the bare
 * placement arithmetic up to whole erase, program and verify sequences. The tests work on the
 * pop-up through a WindowDriver, and the phase tests put a FlashProgressView in between, whose two
 * callbacks open and close that same pop-up. Events go in one by one, and shown_popup turns the
 * widget's state into a short string to compare. Showing a pop-up replaces the one before it, so
 * widgets are looked up again after each change.
 */
#include "app/flash_progress_view.h"
#include "app/loading_widget.h"
#include "app/window_placement.h"
#include "support/window_driver.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

namespace {

using Phase = OperationProgress::Phase;
using Step = OperationProgress::Step;

// The pop-up shown now: "Erasing... 0..3 at 1", or "none".
QString shown_popup(const WindowDriver &w)
{
    LoadingWidget *popup = w.progress_window();
    if (!popup)
        return QStringLiteral("none");
    const auto *bar = popup->findChild<QProgressBar *>("progressBar");
    // The numbers come straight from the bar, so a bar without a value reads "at -1".
    return QStringLiteral("%1 %2..%3 at %4")
        .arg(popup->findChild<QLabel *>("label")->text())
        .arg(bar->minimum())
        .arg(bar->maximum())
        .arg(bar->value());
}

} // namespace

// QtTest data columns carry values by metatype, which addColumn and QFETCH need for this list. The
// declaration has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<OperationProgress>)

class TestProgressWindow : public QObject {
    Q_OBJECT

private slots:
    void centres_on_screens_with_any_origin_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");
        // Half the free space on each side: (1920 - 450) / 2 = 735 and (1080 - 180) / 2 = 450.
        QTest::newRow("primary") << QRect(0, 0, 1920, 1080) << QPoint(735, 450);
        QTest::newRow("right of primary") << QRect(1920, 0, 1280, 1024) << QPoint(2335, 422);
        // Odd sizes and a negative origin pin the rounding: 831 / 2 gives 415 and -1280 + 415 =
        // -865. Halving the sum of both edges instead would truncate towards zero and give -864.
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
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        w.progress_popup().show(QStringLiteral("Loading..."));
        LoadingWidget *first = w.progress_window();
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

        // A QPointer turns null when its object is destroyed. No event loop runs before the check,
        // so the old pop-up must be deleted within show() itself, not later.
        QPointer<LoadingWidget> replaced(first);
        w.progress_popup().show(QStringLiteral("Erasing..."));
        QVERIFY(replaced.isNull());
        // The form's 24 still lies within 0..63, so the 7 checked below can only come from
        // set_value.
        w.progress_popup().set_range(0, 63);
        w.progress_popup().set_value(7);
        bar = w.progress_window()->findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->maximum(), 63);
        QCOMPARE(bar->value(), 7);

        QPointer<LoadingWidget> last(w.progress_window());
        w.progress_popup().close();
        QVERIFY(last.isNull());
        QCOMPARE(w.progress_window(), nullptr);
    }

    // The flash phases' pop-ups follow the phase events (a bar whose value falls outside a
    // new range shows none, -1): one opens as a phase starts, moves
    // with it and closes as it finishes or fails.
    void flash_phases_draw_their_popups_data()
    {
        QTest::addColumn<QList<OperationProgress>>("events");
        QTest::addColumn<QStringList>("shown"); // after each event

        // The bar counts from zero: a total of 2 gives the range 0..1, and 1 done gives the value
        // 0. At the start the form's 24 lies outside that range, hence -1.
        QTest::newRow("erase, then program")
            << QList<OperationProgress>{{Phase::Erase, 0, 2, 0, Step::Started},
                                        {Phase::Erase, 1, 2, 1024, Step::Progressed},
                                        {Phase::Erase, 2, 2, 2048, Step::Finished},
                                        {Phase::Program, 0, 3, 0, Step::Started},
                                        {Phase::Program, 2, 3, 256, Step::Progressed},
                                        {Phase::Program, 3, 3, 384, Step::Finished}}
            << QStringList{"Erasing... 0..1 at -1",    "Erasing... 0..1 at 0",    "none",
                           "Programing... 0..2 at -1", "Programing... 0..2 at 1", "none"};
        // Qt draws a bar with the range 0..0 as a busy indicator, so the total of 300 never
        // reaches it.
        QTest::newRow("verify is busy until it finishes")
            << QList<OperationProgress>{{Phase::Verify, 0, 300, 0, Step::Started},
                                        {Phase::Verify, 0, 300, 0, Step::Progressed},
                                        {Phase::Verify, 300, 300, 300, Step::Finished}}
            << QStringList{"Verifying... 0..0 at -1", "Verifying... 0..0 at -1", "none"};
        // Failing at 4 of 8 must not keep the next phase from opening its own pop-up, even one
        // with a total of 0.
        QTest::newRow("a failed phase closes its pop-up")
            << QList<OperationProgress>{{Phase::Program, 0, 8, 0, Step::Started},
                                        {Phase::Program, 4, 8, 512, Step::Failed},
                                        {Phase::Verify, 0, 0, 0, Step::Started},
                                        {Phase::Verify, 0, 0, 0, Step::Failed}}
            << QStringList{"Programing... 0..7 at -1", "none", "Verifying... 0..0 at -1", "none"};
        QTest::newRow("memory phases are drawn elsewhere")
            << QList<OperationProgress>{{Phase::Read, 0, 4, 0, Step::Started},
                                        {Phase::Read, 4, 4, 4, Step::Finished}}
            << QStringList{"none", "none"};
    }

    void flash_phases_draw_their_popups()
    {
        QFETCH(QList<OperationProgress>, events);
        QFETCH(QStringList, shown);
        WindowDriver w(WindowDriver::Server::None);
        // The opening callback returns the pop-up just created, since any earlier pointer is dead
        // after show().
        FlashProgressView view(
            [&w](const QString &text) {
                w.progress_popup().show(text);
                return w.progress_window();
            },
            [&w] { w.progress_popup().close(); });
        QStringList seen;
        for (const OperationProgress &event : events) {
            view.show(event);
            // Taken after every event, so "shown" needs exactly one entry per event.
            seen.append(shown_popup(w));
        }
        QCOMPARE(seen, shown);
    }

    void a_phase_takes_back_the_place_of_another_popup()
    {
        WindowDriver w(WindowDriver::Server::None);
        FlashProgressView view(
            [&w](const QString &text) {
                w.progress_popup().show(text);
                return w.progress_window();
            },
            [&w] { w.progress_popup().close(); });
        view.show({Phase::Erase, 0, 4, 0, Step::Started});
        // This destroys the erase pop-up in mid-phase. The next event has to open a new one and
        // set its range again, as 2 of 4 must read 0..3 at 1.
        w.progress_popup().show(QStringLiteral("Loading..."));
        view.show({Phase::Erase, 2, 4, 2048, Step::Progressed});
        QCOMPARE(shown_popup(w), QStringLiteral("Erasing... 0..3 at 1"));
        // Its end closes only its own pop-up.
        w.progress_popup().show(QStringLiteral("Loading..."));
        view.show({Phase::Erase, 2, 4, 2048, Step::Failed});
        // 0..100 at 24 are the form's own values, so the failed erase neither closed nor altered
        // this pop-up.
        QCOMPARE(shown_popup(w), QStringLiteral("Loading... 0..100 at 24"));
    }

    void updates_without_a_progress_window_do_nothing()
    {
        WindowDriver w(WindowDriver::Server::None);
        // Nothing has been shown yet, so these calls find no widget and must not create one
        // either.
        w.progress_popup().set_range(0, 10);
        w.progress_popup().set_value(5);
        w.progress_popup().close();
        QCOMPARE(w.progress_window(), nullptr);
    }
};

QTEST_MAIN(TestProgressWindow)
#include "test_progress_window.moc"
