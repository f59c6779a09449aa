// Target > "Automatic Mode..." against the stand-in, with boards put into and taken out of the
// socket by the test (QZSIM_BOARD): the large state, its colours, the counters, the list of
// boards, Stop between boards and the read-protection question.
#include "app/automode/automode_window.h"
#include "record/production_record.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtTest>

namespace {

constexpr int timeout_ms = 30000;

// The main window with a settings file of its own (the defaults), a socket the test fills and
// empties, and the production record in the test's own folder.
class Station {
public:
    // With `scheme`, the record offers a serial scheme of that name, its field just past the
    // image.
    explicit Station(const QString &scheme = QString())
    {
        s.set_environment("QZSIM_BOARD", s.file_path("board").toUtf8());
        s.set_environment("QZ_RECORD", s.file_path("record.sqlite").toUtf8());
        if (!scheme.isEmpty())
            add_scheme(scheme);
        QByteArray image(2048, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 7 + 3) & 0xff);
        s.open(s.write_file("fw.bin", image));
        s.trigger("actionAutomatic_Mode");
        window = s.window().findChild<AutoModeWindow *>();
    }
    ~Station()
    {
        delete window; // ends its server before the environment goes
    }

    void insert(int number, const QString &more = QString())
    {
        QSaveFile file(s.file_path("board"));
        file.open(QIODevice::WriteOnly);
        file.write(s.file_path(QStringLiteral("board%1.state").arg(number)).toUtf8() + "\n" +
                   more.toUtf8());
        file.commit();
    }
    void remove() { QFile::remove(s.file_path("board")); }

    void add_scheme(const QString &name)
    {
        record::ProductionRecord production({s.file_path("record.sqlite"), QStringLiteral("test")});
        QString error;
        record::Database *db = production.primary(&error);
        record::SerialScheme scheme;
        scheme.name = name;
        scheme.address = 0x08000800;
        scheme.size = 4;
        scheme.form = record::SerialScheme::Form::LittleEndian;
        scheme.start = 1000;
        if (!db || !db->add_scheme(scheme, &error))
            qWarning("serial scheme not added: %s", qPrintable(error));
    }

    // Start as the user does (Space) and follow the large label at each change of state.
    void start()
    {
        press_space();
        // Start shows its first state before the test can listen.
        shown.append(state_text());
        if (const AutoRun *run = window->auto_run())
            QObject::connect(run, &AutoRun::state_changed, [this] {
                if (shown.last() != state_text())
                    shown.append(state_text());
            });
    }

    // Space starts and stops the run wherever the focus is in the window.
    void press_space()
    {
        QApplication::setActiveWindow(window);
        QWidget *focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window.data(), Qt::Key_Space);
    }

    QLabel *state() const { return window->findChild<QLabel *>("label_state"); }
    QString state_text() const { return state()->text(); }
    QString counters() const { return window->findChild<QLabel *>("label_counters")->text(); }
    QStringList results() const
    {
        QStringList rows;
        auto *list = window->findChild<QListWidget *>("listWidget_results");
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->item(i)->text());
        return rows;
    }
    bool wait_for(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, timeout_ms);
    }
    bool wait_for_text(const QString &start)
    {
        return wait_for([&] { return state_text().startsWith(start); });
    }

    WindowDriver s;
    QPointer<AutoModeWindow> window;
    QStringList shown; // the large label at each change of state
};

} // namespace

class TestAutoModeWindow : public QObject {
    Q_OBJECT

private slots:
    // Two good boards, then one with a weak cell; Stop between boards ends the run and its
    // server.
    void boards_pass_and_fail_in_turn_and_stop_between_them()
    {
        Station station;
        QVERIFY(station.window);
        QVERIFY(station.window->isVisible());
        QCOMPARE(station.window->windowModality(), Qt::WindowModal);
        QCOMPARE(station.window->findChild<QLineEdit *>("lineEdit_image")->text(),
                 station.s.file_page().path());
        station.start();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));

        for (int number = 1; number <= 2; ++number) {
            station.insert(number);
            QVERIFY2(station.wait_for_text("PASS"), qPrintable(station.state_text()));
            QVERIFY(station.state_text().contains("REMOVE BOARD"));
            QVERIFY(station.state()->styleSheet().contains("green"));
            QCOMPARE(station.counters(),
                     QStringLiteral("Passed: %1    Failed: 0    Total: %1").arg(number));
            station.remove();
            QVERIFY(station.wait_for_text("WAITING FOR BOARD"));
        }
        // Each board went through every state, in order.
        QStringList order;
        for (const QString &text : station.shown) {
            const QString word = text.section(' ', 0, 0).section('\n', 0, 0);
            if (order.isEmpty() || order.last() != word)
                order.append(word);
        }
        QVERIFY2(order.size() == 7, qPrintable(station.shown.join(" | ")));
        QCOMPARE(order, (QStringList{"WAITING", "PROGRAMMING", "PASS", "WAITING", "PROGRAMMING",
                                     "PASS", "WAITING"}));
        QCOMPARE(station.results().size(), 2);
        QVERIFY(station.results().at(0).startsWith("#2  PASS"));

        station.insert(3, QStringLiteral("QZSIM_STUCK_CELL=0x08000010\n"));
        QVERIFY2(station.wait_for_text("FAIL: "), qPrintable(station.state_text()));
        QVERIFY(station.state()->styleSheet().contains("red"));
        QCOMPARE(station.counters(), QStringLiteral("Passed: 2    Failed: 1    Total: 3"));
        QVERIFY(station.results().at(0).startsWith("#3  FAIL: "));
        station.remove();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));

        // Stop while waiting: the run ends at once, its server with it, the inputs come back.
        station.press_space();
        QVERIFY(station.wait_for_text("STOPPED"));
        QVERIFY(station.wait_for(
            [&] { return station.window->station_session().state() == Session::State::Idle; }));
        QVERIFY(station.window->findChild<QComboBox *>("comboBox_scheme")->isEnabled());
        auto *start = station.window->findChild<QPushButton *>("pushButton_start");
        QVERIFY(start->isEnabled());
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(station.counters(), QStringLiteral("Passed: 2    Failed: 1    Total: 3"));
        // Each board has its entry in the production record.
        record::ProductionRecord production(
            {station.s.file_path("record.sqlite"), QStringLiteral("test")});
        QString error;
        record::Database *db = production.primary(&error);
        QVERIFY2(db, qPrintable(error));
        const auto entries = db->entries({}, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(entries->size(), 3);
    }

    // The main window's log tells each board's way: its states, its serial number, its result
    // (green), why it failed (red); and how the run ended.
    void each_board_is_told_in_the_log()
    {
        Station station(QStringLiteral("unit"));
        QVERIFY(station.window);
        station.window->findChild<QComboBox *>("comboBox_scheme")->setCurrentText("unit");
        station.start();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));
        station.insert(1);
        QVERIFY2(station.wait_for_text("PASS"), qPrintable(station.state_text()));
        station.remove();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));
        station.insert(2, QStringLiteral("QZSIM_STUCK_CELL=0x08000010\n"));
        QVERIFY2(station.wait_for_text("FAIL: "), qPrintable(station.state_text()));
        const QString reason = station.window->auto_run()->last_result().reason;
        QVERIFY2(reason.contains("verify failed at 0x08000010"), qPrintable(reason));
        station.press_space(); // Stop, once the board is gone
        station.remove();
        QVERIFY(station.wait_for_text("STOPPED"));

        const QStringList told = station.s.log_entries();
        const QStringList expected{"Automatic mode: waiting for a board",
                                   "Board 1: programming",
                                   "Board 1: serial number 1000",
                                   "Board 1: PASS in ",
                                   "Board 1: remove the board",
                                   "Automatic mode: waiting for a board",
                                   "Board 2: programming",
                                   "Board 2: serial number 1001",
                                   "Board 2: FAIL: " + reason + " (",
                                   "Board 2: remove the board",
                                   "Automatic mode stopped"};
        int at = 0;
        for (const QString &line : told)
            if (at < expected.size() && line.startsWith(expected.at(at)))
                ++at;
        QVERIFY2(
            at == expected.size(),
            qPrintable(
                QStringLiteral("missing \"%1\" in:\n%2").arg(expected.value(at), told.join('\n'))));
        QVERIFY(station.s.entries_in("#008000").contains(
            told.filter(QRegularExpression("^Board 1: PASS in \\d+\\.\\d s$")).value(0)));
        QVERIFY(station.s.red_entries().last().startsWith("Board 2: FAIL: " + reason));
    }

    // Stop pressed while a board is in work takes effect once its result is shown.
    void stop_during_a_board_waits_for_its_result()
    {
        Station station;
        QVERIFY(station.window);
        station.start();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));
        station.insert(1);
        QVERIFY(station.wait_for_text("PROGRAMMING"));
        station.press_space();
        QVERIFY(station.wait_for_text("STOPPED"));
        QCOMPARE(station.counters(), QStringLiteral("Passed: 1    Failed: 0    Total: 1"));
        QVERIFY(station.results().at(0).startsWith("#1  PASS"));
    }

    // Read protection after verify is asked once at Start, No by default; No starts nothing.
    void read_protection_is_asked_once_and_no_keeps_the_run_from_starting()
    {
        Station station;
        QVERIFY(station.window);
        station.window->findChild<QComboBox *>("comboBox_options_after")
            ->setCurrentIndex(AutoModeWindow::ReadProtectionLevel1);
        station.s.answer_boxes_with(QMessageBox::No);
        station.start();
        QCOMPARE(station.s.boxes().requests.size(), 1);
        QCOMPARE(station.s.boxes().requests.at(0).default_button, QMessageBox::No);
        QVERIFY(station.s.boxes().requests.at(0).text.contains("read protection level 1"));
        QVERIFY(!station.window->is_running());

        station.s.answer_boxes_with(QMessageBox::Yes);
        station.start();
        QVERIFY(station.window->is_running());
        station.insert(1);
        QVERIFY2(station.wait_for_text("PASS"), qPrintable(station.state_text()));
        QCOMPARE(station.s.boxes().requests.size(), 2); // not asked again for the board
        station.remove();
        QVERIFY(station.wait_for_text("WAITING FOR BOARD"));
    }
};

QTEST_MAIN(TestAutoModeWindow)
#include "test_automode_window.moc"
