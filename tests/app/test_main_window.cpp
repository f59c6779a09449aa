/*
 * Checks the main window from the outside: its menus, keys, tabs, log, message boxes and status
 * bar, mostly with no debug server behind it. A test that needs the window makes its own
 * WindowDriver, triggers actions by object name through it, then reads back widgets, log text or
 * the boxes the driver recorded. No test relies on what another left. Where layout, visibility or
 * key presses matter, the window must first be shown and waited for. Tests with a _data slot run
 * once for each row of it.
 */
#include "app/log_format.h"
#include "support/window_driver.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>

namespace {

// Object names of a widget's actions in order, "|" for a separator, a submenu by its name.
QStringList action_names(const QWidget *widget)
{
    QStringList names;
    // The menu is asked for before the action's own name, so the recent files entry in the File
    // menu gives "menuRecentFiles".
    for (const QAction *action : widget->actions())
        names.append(action->isSeparator() ? QStringLiteral("|")
                     : action->menu()      ? action->menu()->objectName()
                                           : action->objectName());
    return names;
}

// The letter after the one "&" of a menu text, or nothing when there is not exactly one.
QChar mnemonic_of(const QString &text)
{
    // A doubled "&" shows as a plain ampersand and marks no key, so it is taken out before
    // counting: "Save && E&xit" leaves one mark and gives 'x'.
    const QString once = QString(text).replace(QLatin1String("&&"), QString());
    if (once.count(QLatin1Char('&')) != 1)
        return QChar();
    const int at = once.indexOf(QLatin1Char('&'));
    // Lower case, because mnemonics ignore case: "&File" gives 'f' and "T&ools" gives 'o'. A mark
    // at the very end has no letter after it and gives a null QChar.
    return at + 1 < once.size() ? once[at + 1].toLower() : QChar();
}

} // namespace

// The class keeps no members, so a slot can be run alone or in another order with the same result.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Two kinds of action are told apart: those disabled until there is a connection, and those
    // that stay enabled without one. Program and Verify are of the second kind and answer with a
    // warning, which keys_run_their_commands checks.
    void start_state_enables_connect_but_not_session_actions()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        const auto enabled = [&](const char *name) { return w.action(name)->isEnabled(); };
        QVERIFY(enabled("actionConnect"));
        QVERIFY(!enabled("actionDisconnect"));
        QVERIFY(!enabled("actionOption_Bytes"));
        QVERIFY(!enabled("actionCompare")); // wants a connection and an open file
        for (const char *name :
             {"actionErase", "actionProgram", "actionVerify", "actionHalt", "actionResume",
              "actionReset", "actionSettings", "actionFileOpen", "actionOffline_Downloader"})
            QVERIFY2(enabled(name), name);
        QCOMPARE(w.session()->state(), Session::State::Idle);
        QCOMPARE(window.windowTitle(), QStringLiteral("RU32 Zoveruzovu 1.08"));
        QCOMPARE(window.findChild<QLabel *>("status_label")->text(),
                 QStringLiteral("KelvoryTech 32bit Tool."));
        // Index 0 is the Device tab.
        QCOMPARE(w.tabs()->currentIndex(), 0);
    }

    // Whole lists are compared, so an action that is added, removed, renamed or moved fails here,
    // and so does a lost separator. A deliberate menu change has to be made in these lists too.
    void menus_and_tool_bar_keep_their_order()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        QStringList menus;
        for (const QAction *action : window.menuBar()->actions())
            menus.append(action->text());
        // These are the visible titles with their marks. The menus below are looked up by object
        // name, which differs: the "T&ools" menu is "menuTool".
        QCOMPARE(menus, (QStringList{"&File", "&View", "&Target", "T&ools", "&Help"}));

        QCOMPARE(action_names(window.findChild<QMenu *>("menuFile")),
                 (QStringList{"actionFileOpen", "menuRecentFiles", "actionFileSaveAs",
                              "actionFileClose", "|", "actionExit"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuView")),
                 (QStringList{"actionFile", "actionDevice", "actionFlashImage", "|",
                              "actionProductionRecord", "actionClearLogs"}));
        QCOMPARE(
            action_names(window.findChild<QMenu *>("menuTarget")),
            (QStringList{"actionConnect", "actionDisconnect", "|", "actionOption_Bytes", "|",
                         "actionErase", "actionProgram", "actionSkipUnchanged", "actionVerify",
                         "actionVerifyReadBack", "actionCompare", "actionReadMemory", "actionHalt",
                         "actionResume", "actionReset", "|", "actionAutomatic_Mode"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuTool")),
                 (QStringList{"actionOffline_Downloader"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuHelp")),
                 (QStringList{"actionSettings", "actionAbout"}));
        const auto *tool_bar = window.findChild<QToolBar *>("toolBar");
        // The serial number entries stand in the tool bar only; the other actions here are also in
        // a menu.
        QCOMPARE(action_names(tool_bar),
                 (QStringList{"actionFileOpen", "actionFileSaveAs", "|", "actionConnect",
                              "actionDisconnect", "|", "actionOption_Bytes", "|", "actionProgram",
                              "actionVerify", "|", "actionSerialNumberLabel", "actionSerialNumber",
                              "|", "actionSettings", "actionAbout"}));
        QVERIFY(!tool_bar->isMovable());
    }

    void action_texts_and_icons()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        const QList<std::pair<const char *, const char *>> expected{
            {"actionFileOpen", "Open"},
            {"actionFileSaveAs", "Save as..."},
            {"actionOption_Bytes", "Option Bytes"},
            {"actionErase", "Erase Chip"},
            {"actionOffline_Downloader", "Offline Downloader"},
            {"actionAbout", "About QZ-Vade32"}};
        // Shown without the mnemonic marks, as in the menus and the tool bar's tips.
        for (const auto &[name, text] : expected) {
            const QAction *action = w.action(name);
            // The mark is removed before comparing, so moving a mnemonic to another letter does
            // not fail this test.
            QCOMPARE(action->text().remove(QLatin1Char('&')), QString::fromLatin1(text));
            // Qt strips the marks when it derives a tip from the action's text, but not from a tip
            // that was set explicitly.
            QVERIFY(!action->toolTip().contains(QLatin1Char('&')));
        }
        for (const char *name : {"actionFileOpen", "actionConnect", "actionProgram", "actionReset",
                                 "actionSettings", "actionAbout"})
            QVERIFY2(!w.action(name)->icon().isNull(), name);
        // Exit is expected to have no icon, in contrast to the actions above.
        QVERIFY(w.action("actionExit")->icon().isNull());
        QVERIFY(!window.windowIcon().isNull());
    }

    void window_sizes_and_splitter_share()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // The splitter shares out its space when the window is laid out, so its sizes are read
        // only once the window is exposed.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QCOMPARE(window.size(), QSize(1000, 700));
        const QList<int> sizes = window.findChild<QSplitter *>("splitter")->sizes();
        // Checked first, because the next line reads both entries.
        QCOMPARE(sizes.size(), 2);
        // The cast keeps the fraction, since integer division would give 0. Sizes of 490 and 210,
        // for example, give 210 / 700 = 0.3, which is within the limits. The range leaves room for
        // the handle and for style differences.
        const double log_share = double(sizes[1]) / (sizes[0] + sizes[1]);
        QVERIFY2(log_share > 0.25 && log_share < 0.35, qPrintable(QString::number(log_share)));
    }

    void about_box_names_the_tool_the_site_and_the_settings_file()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // The box is recorded instead of being shown, so the trigger returns without anyone having
        // to close a dialog.
        w.trigger("actionAbout");
        const auto &boxes = w.boxes();
        // The count guards the index 0 used below, and shows that one click asks for one box.
        QCOMPARE(boxes.requests.size(), 1);
        QCOMPARE(boxes.requests[0].kind, message_boxes::Kind::About);
        QCOMPARE(boxes.requests[0].title, QStringLiteral("about"));
        QVERIFY(
            boxes.requests[0].text.startsWith(QStringLiteral("RU32 Zoveruzovu 1.08<br><a href=")));
        // And which settings file is in force.
        QVERIFY2(boxes.requests[0].text.contains("<br>settings file: " + w.settings_path() +
                                                 " (named by QZ_VADE32_SETTINGS)"),
                 qPrintable(boxes.requests[0].text));
        QCOMPARE(boxes.requests[0].parent, &window);
    }

    void grids_use_a_fixed_pitch_font()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        for (const char *name : {"tableViewDevice", "tableViewFile"}) {
            const QFont font = window.findChild<QWidget *>(name)->font();
            // This is the family that was asked for, and it holds even where that font is not
            // installed and another takes its place.
            QCOMPARE(font.family(), QStringLiteral("Consolas"));
            QCOMPARE(font.pointSize(), 10);
            const QFontMetrics metrics(font);
            // The metrics come from the font really in use, so equal widths for a narrow and a
            // wide letter prove fixed pitch for a substitute too. On failure the message names the
            // family that was found.
            QVERIFY2(metrics.horizontalAdvance('i') == metrics.horizontalAdvance('W'),
                     qPrintable(QFontInfo(font).family()));
        }
    }

    void view_actions_switch_tabs()
    {
        WindowDriver w(WindowDriver::Server::None);
        QTabWidget *tabs = w.tabs();
        // The window starts on the Device tab, so File comes first: both triggers then have to
        // change the tab.
        w.trigger("actionFile");
        QCOMPARE(tabs->currentIndex(), 1);
        w.trigger("actionDevice");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Device"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("File"));
    }

    void log_entry_has_its_exact_form()
    {
        // Month, minute, second and millisecond are short on purpose, to show the padding: 5, 9
        // and 42 become 05, 09 and 042. The year is not printed, and the message's own mark-up
        // passes through unescaped.
        const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9, 42));
        QCOMPARE(format_log_entry(when, QStringLiteral("<font color='red'>x</font>")),
                 QStringLiteral("<div>03-07 14:05:09.042 <font color='red'>x</font></div>"));
    }

    void log_renders_markup_keeps_order_and_clears()
    {
        WindowDriver w(WindowDriver::Server::None);
        // Open logs the file, then its size and checksum with the figures in blue mark-up.
        const QString path = w.write_file("fw.bin", QByteArray(300, '\x5a'));
        w.open(path);
        const QStringList lines = w.log().split('\n');
        // Exactly two entries, which also guards the indexes used below.
        QCOMPARE(lines.size(), 2);
        // Month and day, then the time down to milliseconds, then one space before the message.
        const QRegularExpression stamped(
            QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        QVERIFY(stamped.match(lines[0]).hasMatch());
        QVERIFY(stamped.match(lines[1]).hasMatch());
        QVERIFY(lines[0].endsWith(QStringLiteral(" open file: ") + path));
        // Mark-up rendered, not shown.
        QVERIFY2(lines[1].contains(QStringLiteral(" file size:300 bytes, checksum:0x")),
                 qPrintable(lines[1]));
        // The colour can be seen only in the HTML, as the plain text has no mark-up left.
        QVERIFY(w.log_html().contains(QStringLiteral("#0000ff")));

        w.trigger("actionClearLogs");
        QVERIFY(w.log().isEmpty());
        // Closing after the clear shows that the log still takes entries and that no old one comes
        // back. log_entries gives the messages without their time stamps, so the whole text can be
        // compared.
        w.trigger("actionFileClose");
        QCOMPARE(w.log_entries(), QStringList{QStringLiteral("Close file: ") + path});
    }

    void message_boxes_wrap_their_text()
    {
        // The recorder stands in for the user and answers No until told otherwise, so the first
        // confirm is false and the second, after the change to Yes, is true. Requests are kept in
        // call order: 0 is the warning, 1 the info, 2 the first question.
        MessageBoxRecorder boxes(QMessageBox::No);
        message_boxes::warning(nullptr, QStringLiteral("Invalid Size"));
        message_boxes::info(nullptr, QStringLiteral("Write Option Bytes OK."));
        QVERIFY(!message_boxes::confirm(nullptr, QStringLiteral("Are you sure?")));
        boxes.answer_with(QMessageBox::Yes);
        QVERIFY(message_boxes::confirm(nullptr, QStringLiteral("Are you sure?")));
        QCOMPARE(boxes.requests[0].title, QStringLiteral("warning"));
        QCOMPARE(boxes.requests[0].text,
                 QStringLiteral("<p style='line-height:30px'>Invalid Size</p>"));
        QCOMPARE(boxes.requests[1].title, QStringLiteral("info"));
        QCOMPARE(boxes.requests[2].kind, message_boxes::Kind::Question);
        // A question carries the same title as a warning; only its kind tells them apart.
        QCOMPARE(boxes.requests[2].title, QStringLiteral("warning"));
        // Enter never confirms: No is the default of every question.
        QCOMPARE(boxes.requests[2].default_button, QMessageBox::No);
        // A plain message has nothing to decide, so no default button is named.
        QCOMPARE(boxes.requests[0].default_button, QMessageBox::NoButton);
    }

    void every_menu_and_item_has_its_own_mnemonic()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // The menu bar counts as a menu of its own, since its titles compete for Alt keys with
        // each other.
        QList<const QWidget *> menus{window.menuBar()};
        for (const QMenu *menu : window.findChildren<QMenu *>())
            if (menu->objectName() != QLatin1String("menuRecentFiles")) // numbered when filled
                menus.append(menu);
        for (const QWidget *menu : menus) {
            // Starts afresh for each menu: a letter must be unique only among the items shown
            // together. In the menu bar the letters are f, v, t, o and h; "T&ools" takes its o
            // because "&Target" already has the t.
            QString letters;
            for (const QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                const QChar letter = mnemonic_of(action->text());
                // A null letter means that the text has no mark or more than one.
                QVERIFY2(!letter.isNull(), qPrintable(action->text()));
                QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
                letters.append(letter);
            }
        }
    }

    void keys_are_shown_and_unique()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        const auto shortcut = [&](const char *name) { return w.action(name)->shortcut(); };
        // The standard keys depend on the platform, which may define none for an action. The
        // expected key is then the common one given here, and otherwise the platform's first.
        const auto standard = [](QKeySequence::StandardKey key, const char *common) {
            const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
            return keys.isEmpty() ? QKeySequence(QLatin1String(common)) : keys.first();
        };
        QCOMPARE(shortcut("actionFileOpen"), standard(QKeySequence::Open, "Ctrl+O"));
        QCOMPARE(shortcut("actionFileSaveAs"), standard(QKeySequence::SaveAs, "Ctrl+Shift+S"));
        QCOMPARE(shortcut("actionExit"), standard(QKeySequence::Quit, "Ctrl+Q"));
        QCOMPARE(shortcut("actionConnect"), QKeySequence(QStringLiteral("F5")));
        QCOMPARE(shortcut("actionReadMemory"), QKeySequence(QStringLiteral("F6")));
        QCOMPARE(shortcut("actionProgram"), QKeySequence(QStringLiteral("F7")));
        QCOMPARE(shortcut("actionVerify"), QKeySequence(QStringLiteral("F8")));

        QList<QKeySequence> seen;
        // Goes through every action under the window, and all keys of each, not just the first.
        // When two enabled actions share a key, Qt treats it as ambiguous and triggers neither.
        for (const QAction *action : window.findChildren<QAction *>())
            for (const QKeySequence &key : action->shortcuts()) {
                QVERIFY2(!seen.contains(key), qPrintable(key.toString()));
                seen.append(key);
            }
    }

    void keys_run_their_commands_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("warning"); // the refusal that shows the command ran
        // An empty warning marks the one row whose command is cut off before the key is pressed.
        QTest::newRow("F5 connects")
            << QKeySequence(QStringLiteral("F5")) << "actionConnect" << QString();
        QTest::newRow("F6 reads") << QKeySequence(QStringLiteral("F6")) << "actionReadMemory"
                                  << "Please connect to device";
        QTest::newRow("F7 programs") << QKeySequence(QStringLiteral("F7")) << "actionProgram"
                                     << "Please connect to device";
        QTest::newRow("F8 verifies") << QKeySequence(QStringLiteral("F8")) << "actionVerify"
                                     << "Please connect to device";
    }

    void keys_run_their_commands()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, action);
        QFETCH(QString, warning);
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // Starts on the File tab, so that the switch to Device made by the read can be seen at the
        // end.
        w.tabs()->setCurrentIndex(1);
        window.show();
        // Shortcuts work only in the active window; being visible is not enough for the key press
        // to arrive.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *command = w.action(qPrintable(action));
        // Connect would start the debug server: only that its key fires it is looked at.
        if (warning.isEmpty())
            QObject::disconnect(command, &QAction::triggered, &window, nullptr);
        // Made after the disconnect, which removes only the connections from this signal to the
        // window, so the spy still hears the action.
        QSignalSpy fired(command, &QAction::triggered);
        QTest::keySequence(&window, key);
        // Once, not merely at least once: a command wired twice to its key would give 2.
        QCOMPARE(fired.count(), 1);
        // The refusal is recorded as wrapped mark-up, so the expected text goes through the same
        // wrap. The Connect row must record no box at all.
        QCOMPARE(w.box_texts(),
                 warning.isEmpty() ? QStringList() : QStringList{message_boxes::wrap(warning)});
        if (action == QLatin1String("actionReadMemory")) // the read goes to the Device tab
            QCOMPARE(w.tabs()->currentIndex(), 0);
    }

    // The speed is text in kHz. From 1000 on it is shown in MHz, with a fraction only where
    // needed: "1000" gives 1 MHz and "1500" gives 1.5 MHz, while "100" stays 100 kHz. The driver's
    // configuration name is turned into its display name.
    void connection_shows_on_the_right_of_the_status_bar_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not connected") << false << "cmsis-dap"
                                       << "1000"
                                       << "Not connected";
        QTest::newRow("CMSIS-DAP 1 MHz") << true << "cmsis-dap"
                                         << "1000"
                                         << "Connected: CMSIS-DAP, 1 MHz";
        QTest::newRow("J-Link 4 MHz") << true << "jlink"
                                      << "4000"
                                      << "Connected: J-Link, 4 MHz";
        QTest::newRow("100 kHz") << true << "cmsis-dap"
                                 << "100"
                                 << "Connected: CMSIS-DAP, 100 kHz";
        QTest::newRow("1.5 MHz") << true << "jlink"
                                 << "1500"
                                 << "Connected: J-Link, 1.5 MHz";
    }

    void connection_shows_on_the_right_of_the_status_bar()
    {
        QFETCH(bool, connected);
        QFETCH(QString, driver);
        QFETCH(QString, speed);
        QFETCH(QString, shown);
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        // Visibility and positions are checked below, and both need a window that is shown and
        // laid out.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *label = window.statusBar()->findChild<QLabel *>("connection_label");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
        // The state is handed over directly, so no server or probe is needed to see how it is
        // worded.
        w.connection().show_connection_state(connected, driver, speed);
        QCOMPARE(label->text(), shown);
        QVERIFY(label->isVisible());
        QVERIFY(label->geometry().left() >
                window.findChild<QLabel *>("status_label")->geometry().right());
        // The text on the left must not change with the connection.
        QCOMPARE(window.findChild<QLabel *>("status_label")->text(),
                 QStringLiteral("KelvoryTech 32bit Tool."));
    }

    void exit_closes_the_window_without_a_session()
    {
        WindowDriver w(WindowDriver::Server::None);
        MainWindow &window = w.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        w.trigger("actionExit");
        // Checked straight after the trigger, with no wait: without a session the window has to
        // close within the action itself.
        QVERIFY(!window.isVisible());
    }
};

// Supplies main with a QApplication and runs the slots. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
