#include "app/log_format.h"
#include "app/mainwindow.h"
#include "support/message_box_recorder.h"

#include <QAction>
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

// Object names of a widget's actions in order, "|" for a separator.
QStringList action_names(const QWidget *widget)
{
    QStringList names;
    for (const QAction *action : widget->actions())
        names.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return names;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void start_state_enables_connect_but_not_session_actions()
    {
        MainWindow window;
        const auto enabled = [&](const char *name) {
            return window.findChild<QAction *>(name)->isEnabled();
        };
        QVERIFY(enabled("actionConnect"));
        QVERIFY(!enabled("actionDisconnect"));
        QVERIFY(!enabled("actionOption_Bytes"));
        for (const char *name : {"actionErase", "actionProgram", "actionVerify", "actionHalt",
                                 "actionResume", "actionReset", "actionSettings",
                                 "actionFileOpen", "actionOffline_Downloader"})
            QVERIFY2(enabled(name), name);
        QCOMPARE(window.session()->state(), Session::State::Idle);
        QCOMPARE(window.windowTitle(), QStringLiteral("RU32 Zoveruzovu 1.08"));
        QCOMPARE(window.status_label->text(), QStringLiteral("KelvoryTech 32bit Tool."));
        QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
    }

    void menus_and_tool_bar_keep_their_order()
    {
        MainWindow window;
        QStringList menus;
        for (const QAction *action : window.menuBar()->actions())
            menus.append(action->text());
        QCOMPARE(menus, (QStringList{"File", "View", "Target", "Tools", "Help"}));

        QCOMPARE(action_names(window.findChild<QMenu *>("menuFile")),
                 (QStringList{"actionFileOpen", "actionFileSaveAs", "actionFileClose", "actionExit"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuView")),
                 (QStringList{"actionFile", "actionDevice", "actionFlashImage", "|",
                              "actionClearLogs"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuTarget")),
                 (QStringList{"actionConnect", "actionDisconnect", "|", "actionOption_Bytes", "|",
                              "actionErase", "actionProgram", "actionVerify", "actionHalt",
                              "actionResume", "actionReset"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuTool")),
                 (QStringList{"actionOffline_Downloader"}));
        QCOMPARE(action_names(window.findChild<QMenu *>("menuHelp")),
                 (QStringList{"actionSettings", "actionAbout"}));
        const auto *tool_bar = window.findChild<QToolBar *>("toolBar");
        QCOMPARE(action_names(tool_bar),
                 (QStringList{"actionFileOpen", "actionFileSaveAs", "|", "actionConnect",
                              "actionDisconnect", "|", "actionOption_Bytes", "|", "actionProgram",
                              "actionVerify", "|", "actionSettings", "actionAbout"}));
        QVERIFY(!tool_bar->isMovable());
    }

    void action_texts_and_icons()
    {
        MainWindow window;
        const QList<std::pair<const char *, const char *>> expected{
            {"actionFileOpen", "Open"},        {"actionFileSaveAs", "Save as..."},
            {"actionOption_Bytes", "Option Bytes"}, {"actionErase", "Erase Chip"},
            {"actionOffline_Downloader", "Offline Downloader"}, {"actionAbout", "About QZ-Vade32"}};
        for (const auto &[name, text] : expected)
            QCOMPARE(window.findChild<QAction *>(name)->text(), QString::fromLatin1(text));
        for (const char *name : {"actionFileOpen", "actionConnect", "actionProgram", "actionReset",
                                 "actionSettings", "actionAbout"})
            QVERIFY2(!window.findChild<QAction *>(name)->icon().isNull(), name);
        QVERIFY(window.findChild<QAction *>("actionExit")->icon().isNull());
        QVERIFY(!window.windowIcon().isNull());
    }

    void window_sizes_and_splitter_share()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QCOMPARE(window.size(), QSize(1000, 700));
        const QList<int> sizes = window.findChild<QSplitter *>("splitter")->sizes();
        QCOMPARE(sizes.size(), 2);
        const double log_share = double(sizes[1]) / (sizes[0] + sizes[1]);
        QVERIFY2(log_share > 0.25 && log_share < 0.35, qPrintable(QString::number(log_share)));
    }

    void about_box_names_the_tool_and_the_site()
    {
        MainWindow window;
        MessageBoxRecorder boxes;
        window.findChild<QAction *>("actionAbout")->trigger();
        QCOMPARE(boxes.requests.size(), 1);
        QCOMPARE(boxes.requests[0].kind, message_boxes::Kind::About);
        QCOMPARE(boxes.requests[0].title, QStringLiteral("about"));
        QVERIFY(boxes.requests[0].text.startsWith(QStringLiteral("RU32 Zoveruzovu 1.08<br><a href=")));
        QCOMPARE(boxes.requests[0].parent, &window);
    }

    void grids_use_a_fixed_pitch_font()
    {
        MainWindow window;
        for (const char *name : {"tableViewDevice", "tableViewFile"}) {
            const QFont font = window.findChild<QWidget *>(name)->font();
            QCOMPARE(font.family(), QStringLiteral("Consolas"));
            QCOMPARE(font.pointSize(), 10);
            const QFontMetrics metrics(font);
            QVERIFY2(metrics.horizontalAdvance('i') == metrics.horizontalAdvance('W'),
                     qPrintable(QFontInfo(font).family()));
        }
    }

    void view_actions_switch_tabs()
    {
        MainWindow window;
        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        window.findChild<QAction *>("actionFile")->trigger();
        QCOMPARE(tabs->currentIndex(), 1);
        window.findChild<QAction *>("actionDevice")->trigger();
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Device"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("File"));
    }

    void log_entry_has_its_exact_form()
    {
        const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9, 42));
        QCOMPARE(format_log_entry(when, QStringLiteral("<font color='red'>x</font>")),
                 QStringLiteral("<div>03-07 14:05:09.042 <font color='red'>x</font></div>"));
    }

    void log_renders_markup_keeps_order_and_clears()
    {
        MainWindow window;
        auto *log = window.findChild<QTextBrowser *>("textBrowserLog");
        window.append_log(QStringLiteral("<font color='red'>first</font>"));
        window.append_log(QStringLiteral("second"));
        const QStringList lines = log->toPlainText().split('\n');
        QCOMPARE(lines.size(), 2);
        const QRegularExpression stamped(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        QVERIFY(stamped.match(lines[0]).hasMatch());
        QVERIFY(lines[0].endsWith(QStringLiteral(" first"))); // mark-up rendered, not shown
        QVERIFY(lines[1].endsWith(QStringLiteral(" second")));
        QVERIFY(log->toHtml().contains(QStringLiteral("#ff0000")));

        window.findChild<QAction *>("actionClearLogs")->trigger();
        QVERIFY(log->toPlainText().isEmpty());
        window.append_log(QStringLiteral("fresh"));
        QCOMPARE(log->toPlainText().split('\n').size(), 1);
    }

    void message_boxes_wrap_their_text()
    {
        MessageBoxRecorder boxes(QMessageBox::No);
        message_boxes::warning(nullptr, QStringLiteral("Invalid Size"));
        message_boxes::info(nullptr, QStringLiteral("Write Option Bytes OK."));
        QVERIFY(!message_boxes::confirm(nullptr, QStringLiteral("Are you sure?")));
        boxes.answer_with(QMessageBox::Yes);
        QVERIFY(message_boxes::confirm(nullptr, QStringLiteral("Are you sure?")));
        QCOMPARE(boxes.requests[0].title, QStringLiteral("warning"));
        QCOMPARE(boxes.requests[0].text, QStringLiteral("<p style='line-height:30px'>Invalid Size</p>"));
        QCOMPARE(boxes.requests[1].title, QStringLiteral("info"));
        QCOMPARE(boxes.requests[2].kind, message_boxes::Kind::Question);
        QCOMPARE(boxes.requests[2].title, QStringLiteral("warning"));
    }

    void exit_closes_the_window_without_a_session()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.findChild<QAction *>("actionExit")->trigger();
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
