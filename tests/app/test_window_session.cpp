// The window's session against the stand-in over its whole life: it outlives a modal verdict
// and the command deadline after an option-byte write, and it ends with the window, whatever
// operation is in work, leaving no server behind.
#include "app/automode/automode_window.h"
#include "app/optionbytes/option_byte_widgets.h"
#include "app/optionbytes/option_bytes_widget.h"
#include "settings/window_settings.h"
#include "support/run_events.h"
#include "support/window_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSaveFile>
#include <QtTest>

#include <functional>

#include <signal.h>

namespace {

constexpr int server_timeout_ms = 20000;

// Longer than any command may go unanswered before the session gives up on the server.
constexpr int past_command_deadline_ms = 40000;

// Opens the option-byte editor, lets `edit` change it, and applies it; true once the editor
// closed on "Write Option Bytes OK.".
bool write_option_bytes(WindowDriver &s, const std::function<void(OptionBytesWidget *)> &edit)
{
    s.trigger("actionOption_Bytes");
    if (!QTest::qWaitFor([&] { return s.window().findChild<OptionBytesWidget *>(); },
                         server_timeout_ms))
        return false;
    auto *editor = s.window().findChild<OptionBytesWidget *>();
    edit(editor);
    const int asked = s.boxes().requests.size();
    editor->findChild<QPushButton *>("pushButton_Apply")->click();
    return QTest::qWaitFor([&] { return !s.window().findChild<OptionBytesWidget *>(); },
                           server_timeout_ms) &&
           s.boxes().requests.size() > asked &&
           s.box_texts().last() == message_boxes::wrap("Write Option Bytes OK.");
}

bool process_exists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// What the user starts before closing the window.
enum class Work { Program, Verify, Read, Write, Compare, AutomaticRun };
// How the window goes: its close button, File > Exit, or with the tool's event loop ended
// while it is open (the desktop session ending), unclosed.
enum class Leave { Close, Exit, Quit };

} // namespace

Q_DECLARE_METATYPE(Work)
Q_DECLARE_METATYPE(Leave)

class TestWindowSession : public QObject {
    Q_OBJECT

private slots:
    // The verdict box runs its own event loop while the channel still has the target table to
    // read; the session must read on, and serve Read and Verify long after, past the deadline
    // a command in flight has. After read protection goes on, the next Read fails at once.
    void session_outlives_an_option_byte_write()
    {
        WindowDriver s;
        s.window().show();
        const QByteArray image(300, '\x5a');
        s.open(s.write_file("fw.bin", image));
        QVERIFY2(s.connect(), qPrintable(s.log()));
        s.trigger("actionProgram");
        QVERIFY2(s.wait_for_log("Verified OK"), qPrintable(s.log()));
        QVERIFY(s.wait_for_no_progress());
        const qint64 server = s.session()->server_pid();

        s.hold_boxes_open(1000);
        // Any change: the second write-protection group.
        QVERIFY(write_option_bytes(s, [](OptionBytesWidget *editor) {
            editor->findChild<QCheckBox *>(wrp_check_box_name(1))->toggle();
        }));
        QTest::qWait(past_command_deadline_ms);
        QVERIFY2(s.is_connected(), qPrintable(s.log()));
        QCOMPARE(s.session()->server_pid(), server);
        QVERIFY(s.read("0x08000000", "16", 16));
        QCOMPARE(s.device_page().document().bytes(), image.left(16));
        int from = s.log().size();
        s.trigger("actionVerify");
        QVERIFY2(s.wait_for_log_after(from, "verified 300 bytes"), qPrintable(s.log()));
        QVERIFY(s.red_entries().isEmpty());

        QVERIFY(write_option_bytes(s, [](OptionBytesWidget *editor) {
            editor->findChild<QComboBox *>("comboBox_RDP")->setCurrentIndex(1);
        }));
        from = s.log().size();
        s.start_read("0x08000000", "16");
        QVERIFY2(s.wait_for_log_after(from, "read protection is active", 5000),
                 qPrintable(s.log()));
        const QStringList red = s.red_entries();
        QVERIFY2(red.size() == 2 && red.first() == "Failed to read memory at 0x08000000" &&
                     red.last().startsWith("read protection is active"),
                 qPrintable(red.join('\n')));
        QVERIFY(s.is_connected());
        QCOMPARE(s.session()->server_pid(), server);
        QVERIFY(!s.log().contains("connection lost"));
    }

    void closing_ends_the_work_and_its_server_data()
    {
        QTest::addColumn<Work>("work");
        QTest::addColumn<Leave>("leave");
        const QList<std::pair<const char *, Work>> works{
            {"Program", Work::Program}, {"Verify", Work::Verify},
            {"Read", Work::Read},       {"Write", Work::Write},
            {"Compare", Work::Compare}, {"automatic run", Work::AutomaticRun}};
        for (const auto &[name, work] : works) {
            QTest::addRow("%s, closed", name) << work << Leave::Close;
            QTest::addRow("%s, Exit", name) << work << Leave::Exit;
            QTest::addRow("%s, unclosed", name) << work << Leave::Quit;
        }
    }

    // No crash, no server left, and the window's place kept as on any close.
    void closing_ends_the_work_and_its_server()
    {
        QFETCH(Work, work);
        QFETCH(Leave, leave);
        WindowDriver s;
        // Slow enough that every operation is still in work when the window goes.
        s.set_environment("QZSIM_LINK_DELAY", "20");
        s.window().show();
        s.open(s.write_file("fw.bin", QByteArray(8192, '\x5a')));
        // The Device tab's edits being written are not the user's to lose.
        s.answer_boxes_with(QMessageBox::Discard);

        qint64 server = 0;
        if (work == Work::AutomaticRun) {
            s.set_environment("QZSIM_BOARD", s.file_path("board").toUtf8());
            QSaveFile board(s.file_path("board"));
            QVERIFY(board.open(QIODevice::WriteOnly));
            board.write(s.file_path("board.state").toUtf8() + "\n");
            QVERIFY(board.commit());
            s.trigger("actionAutomatic_Mode");
            auto *station = s.window().findChild<AutoModeWindow *>();
            QVERIFY(station);
            station->findChild<QPushButton *>("pushButton_start")->click();
            auto *state = station->findChild<QLabel *>("label_state");
            QVERIFY(QTest::qWaitFor([&] { return state->text().startsWith("PROGRAMMING"); },
                                    server_timeout_ms));
            server = station->station_session().server_pid();
        } else {
            QVERIFY2(s.connect(), qPrintable(s.log()));
            server = s.session()->server_pid();
            QString command; // the command that shows the work under way
            switch (work) {
            case Work::Program:
                s.trigger("actionProgram");
                command = "program";
                break;
            case Work::Verify:
                s.trigger("actionVerify");
                command = "flash verify_image";
                break;
            case Work::Read:
                s.start_read("0x08000000", "8192");
                command = "mdb";
                break;
            case Work::Write:
                QVERIFY(s.read("0x20000000", "256", 256));
                for (int cell = 0; cell < 256; ++cell)
                    s.type(MainWindow::device_grid, cell / 16, 1 + cell % 16, "a5");
                s.click("pushButtonWrite");
                command = "mwb";
                break;
            case Work::Compare:
                s.trigger("actionCompare");
                command = "verify_image_checksum";
                break;
            case Work::AutomaticRun:
                break;
            }
            QVERIFY(
                QTest::qWaitFor([&] { return s.session()->current_command().startsWith(command); },
                                server_timeout_ms));
        }
        QVERIFY(process_exists(server));

        if (leave == Leave::Quit) {
            s.destroy_unclosed();
            QVERIFY(!process_exists(server));
            return;
        }
        if (leave == Leave::Exit)
            s.trigger("actionExit");
        else
            QVERIFY(s.window().close());
        QVERIFY(!s.window().isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !process_exists(server); }, 5000));
        QVERIFY(read_window_placement(s.settings_path()).has_value());
        run_events_for(200);  // whatever the ending left queued
        s.destroy_unclosed(); // the window goes, as the tool ends
        QVERIFY(!process_exists(server));
    }
};

QTEST_MAIN(TestWindowSession)
#include "test_window_session.moc"
