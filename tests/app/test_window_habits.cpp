// What the window keeps of the user's choices: its place on the screen, the probe its debug
// server opens, the core's run state in the status bar, and the option bytes editor's texts
// in English. Every window has a settings file of its own, which its driver names.
#include "app/optionbytes/option_bytes_widget.h"
#include "app/settings/settings_widget.h"
#include "app/window_placement.h"
#include "settings/settings_file.h"
#include "settings/window_settings.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QtTest>

namespace {

// A fake sysfs tree with a CMSIS-DAP probe for each serial.
bool lay_out_probes(const QString &root, const QStringList &serials)
{
    for (int i = 0; i < serials.size(); ++i) {
        const QString folder = QStringLiteral("%1/bus/usb/devices/1-1.%2").arg(root).arg(i + 1);
        if (!QDir().mkpath(folder))
            return false;
        const QMap<QString, QString> attributes{
            {"idVendor", "c251"}, {"product", "Probe CMSIS-DAP v2"}, {"serial", serials.at(i)}};
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            QFile file(folder + "/" + it.key());
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8() + "\n") < 0)
                return false;
        }
    }
    return true;
}

SettingsWidget *open_settings(MainWindow &window)
{
    window.findChild<QAction *>("actionSettings")->trigger();
    return window.findChild<SettingsWidget *>();
}

QStringList combo_items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

class TestWindowHabits : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // No probe of the machine's own may show up in the Settings list.
        qputenv("QZ_SYSFS_ROOT", dir.filePath("sys").toUtf8());
    }

    void placeable_rectangles_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<bool>("placeable");
        // Two screens side by side, the right one smaller; a taskbar takes the left one's foot.
        QTest::newRow("inside the left screen") << QRect(100, 100, 1000, 700) << true;
        QTest::newRow("larger than any screen") << QRect(0, 0, 3000, 2000) << true;
        QTest::newRow("across both screens") << QRect(1800, 50, 1000, 700) << true;
        QTest::newRow("on the right screen") << QRect(2000, 100, 900, 600) << true;
        QTest::newRow("right of all screens") << QRect(3400, 100, 1000, 700) << false;
        QTest::newRow("top above every screen") << QRect(100, -400, 1000, 700) << false;
        QTest::newRow("below the right screen") << QRect(2000, 900, 900, 600) << false;
        QTest::newRow("under the taskbar") << QRect(100, 1040, 1000, 700) << false;
        QTest::newRow("100 pixels on the right screen") << QRect(3100, 100, 1000, 700) << true;
        QTest::newRow("50 pixels on the right screen") << QRect(3150, 100, 1000, 700) << false;
        QTest::newRow("50 pixels on the left screen") << QRect(-950, 100, 1000, 700) << false;
        QTest::newRow("empty") << QRect(100, 100, 0, 0) << false;
    }
    void placeable_rectangles()
    {
        QFETCH(QRect, window);
        QFETCH(bool, placeable);
        const QVector<QRect> screens{{0, 0, 1920, 1040}, {1920, 0, 1280, 800}};
        QCOMPARE(is_placeable(window, screens), placeable);
    }

    // Closing stores the rectangle and the maximized state; the next start shows them again
    // where a screen still shows the rectangle, else the first start's placement.
    void placement_survives_a_restart()
    {
        const QRect moved(60, 70, 920, 640);
        WindowDriver w(WindowDriver::Server::None);
        const QString settings_path = w.settings_path();
        {
            MainWindow &window = w.window();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(moved);
            QTRY_COMPARE(window.geometry(), moved);
            QVERIFY(window.close());
        }
        const std::optional<WindowPlacement> stored = read_window_placement(settings_path);
        QVERIFY(stored);
        QCOMPARE(stored->normal, moved);
        QVERIFY(!stored->maximized);
        w.reopen();
        {
            MainWindow &window = w.window();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.geometry(), moved);
            QVERIFY(!window.isMaximized());
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            QVERIFY(window.close());
        }
        QVERIFY(read_window_placement(settings_path)->maximized);
        QCOMPARE(read_window_placement(settings_path)->normal, moved);
        w.reopen();
        {
            MainWindow &window = w.window();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.isMaximized());
            window.showNormal();
            QTRY_COMPARE(window.geometry(), moved);
        }

        // A screen since unplugged: the default size, away from where the rectangle was.
        QVERIFY(write_window_placement({QRect(5000, 4000, 950, 650), false}, settings_path));
        w.reopen();
        MainWindow &window = w.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1000, 700));
        QVERIFY(window.geometry().left() < 5000);
    }

    // Settings lists the attached probes; the one chosen is stored, goes to the server as
    // `-c "adapter serial P2"` and is named in the status bar.
    void chosen_probe_reaches_the_server()
    {
        QVERIFY(lay_out_probes(dir.filePath("sys"), {"P1", "P2"}));
        qputenv("QZSIM_PROBES", "P1,P2");
        const auto unset = qScopeGuard([] { qunsetenv("QZSIM_PROBES"); });

        WindowDriver s;
        SettingsWidget *settings = open_settings(s.window());
        QVERIFY(settings);
        auto *probes = settings->findChild<QComboBox *>("comboBoxProbe");
        QCOMPARE(combo_items(probes),
                 (QStringList{"any probe", "P1 (Probe CMSIS-DAP v2)", "P2 (Probe CMSIS-DAP v2)"}));
        QCOMPARE(probes->currentIndex(), 0);
        probes->setCurrentIndex(2);
        settings->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!s.window().findChild<SettingsWidget *>());
        QCOMPARE(read_settings_value(s.settings_path(), "probe", "serial"), QStringLiteral("P2"));

        QVERIFY2(s.connect(), qPrintable(s.log()));
        const QStringList arguments = s.session()->launched().arguments;
        const int option = arguments.indexOf("adapter serial P2");
        QVERIFY2(option > 0 && arguments.at(option - 1) == "-c", qPrintable(arguments.join(' ')));
        // The server opened P2, not the first probe it would open by itself.
        QCOMPARE(s.session()->probe_serial(), QStringLiteral("P2"));
        const auto *connection = s.window().statusBar()->findChild<QLabel *>("connection_label");
        QCOMPARE(connection->text(), QStringLiteral("Connected: CMSIS-DAP, 100 kHz, probe P2"));
        s.trigger("actionDisconnect");
        QTRY_COMPARE_WITH_TIMEOUT(connection->text(), QStringLiteral("Not connected"), 20000);

        // Reopened, Settings shows the choice; a probe since unplugged is still listed.
        QVERIFY(QDir(dir.filePath("sys/bus/usb/devices/1-1.2")).removeRecursively());
        settings = open_settings(s.window());
        probes = settings->findChild<QComboBox *>("comboBoxProbe");
        QCOMPARE(probes->currentText(), QStringLiteral("P2 (not attached)"));
        settings->close();
    }

    // From the target table each run-control command asks for, and asked anew as the
    // connection opens and after an option-byte write; from the server's report of a halt.
    void core_state_follows_run_control()
    {
        WindowDriver s;
        auto *core = s.window().statusBar()->findChild<QLabel *>("core_state_label");
        QVERIFY(core);
        QVERIFY(core->isHidden());
        QVERIFY2(s.connect(), qPrintable(s.log()));
        // Asked as the connection opens, before anything else is done.
        QTRY_VERIFY_WITH_TIMEOUT(core->text().startsWith("Core: "), 20000);
        QVERIFY(!core->isHidden());

        const QList<std::pair<const char *, QString>> steps{{"actionHalt", "Core: halted"},
                                                            {"actionResume", "Core: running"},
                                                            {"actionReset", "Core: halted"},
                                                            {"actionResume", "Core: running"}};
        for (const auto &[action, shown] : steps) {
            s.trigger(action);
            QTRY_COMPARE_WITH_TIMEOUT(core->text(), shown, 20000);
        }
        // Verify and Compare with Device halt a running core on their way.
        s.open(s.write_file("fw.bin", QByteArray(300, '\x5a')));
        for (const char *action : {"actionVerify", "actionCompare"}) {
            QCOMPARE(core->text(), QStringLiteral("Core: running"));
            const int failures = s.red_entries().size(); // the chip holds no such image
            s.trigger(action);
            QTRY_VERIFY_WITH_TIMEOUT(s.red_entries().size() > failures, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(core->text(), QStringLiteral("Core: halted"), 20000);
            s.trigger("actionResume");
            QTRY_COMPARE_WITH_TIMEOUT(core->text(), QStringLiteral("Core: running"), 20000);
        }
        // An option-byte write resets the core, which the chip leaves halted.
        s.trigger("actionOption_Bytes");
        QTRY_VERIFY_WITH_TIMEOUT(s.window().findChild<OptionBytesWidget *>(), 20000);
        s.window()
            .findChild<OptionBytesWidget *>()
            ->findChild<QPushButton *>("pushButton_Apply")
            ->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.window().findChild<OptionBytesWidget *>(), 20000);
        QVERIFY(s.box_texts().last().contains("Write Option Bytes OK."));
        QTRY_COMPARE_WITH_TIMEOUT(core->text(), QStringLiteral("Core: halted"), 20000);
        s.trigger("actionDisconnect");
        QTRY_VERIFY_WITH_TIMEOUT(core->isHidden(), 20000);
    }

    // The editor reads the choice when it opens: English items through the translation,
    // Chinese again once Settings says so. Settings waits for Disconnect.
    void option_texts_switch_language()
    {
        WindowDriver w;
        MainWindow &window = w.window();
        const QString settings_path = w.settings_path();
        const auto choose = [&window](const QString &language) {
            SettingsWidget *settings = open_settings(window);
            settings->findChild<QComboBox *>("comboBoxOptionTexts")->setCurrentText(language);
            settings->findChild<QPushButton *>("pushButtonOK")->click();
            return QTest::qWaitFor([&window] { return !window.findChild<SettingsWidget *>(); });
        };
        // Connect, Option Bytes, each list's items by its object name, Cancel, Disconnect.
        const auto editor_lists = [&w] {
            QMap<QString, QStringList> lists;
            if (!w.connect())
                return lists;
            w.trigger("actionOption_Bytes");
            const auto editor = [&w] { return w.window().findChild<OptionBytesWidget *>(); };
            if (QTest::qWaitFor([&] { return editor() != nullptr; }, 20000)) {
                for (const OptionComboList &list : option_combo_lists())
                    lists[list.object_name] =
                        combo_items(editor()->findChild<QComboBox *>(list.object_name));
                editor()->findChild<QPushButton *>("pushButton_Cancel")->click();
            }
            if (!w.disconnect() || !QTest::qWaitFor([&] { return editor() == nullptr; }))
                lists.clear();
            return lists;
        };
        const QStringList chinese_rdp{QString::fromUtf8("level 0,读保护无效"),
                                      QString::fromUtf8("level 1,读保护有效")};
        QCOMPARE(editor_lists().value("comboBox_RDP"), chinese_rdp);

        QVERIFY(choose("English"));
        QCOMPARE(read_option_texts(settings_path), OptionTexts::English);
        const QMap<QString, QStringList> english = editor_lists();
        QCOMPARE(english.value("comboBox_RDP"),
                 (QStringList{"level 0, read protection off", "level 1, read protection on"}));
        QCOMPARE(english.value("comboBox_BOR_LEV").value(7),
                 QStringLiteral("111 Rising 3.2 V, falling 3.1 V"));
        // Every item of every list has its English text: no Chinese character is left.
        for (const OptionComboList &list : option_combo_lists()) {
            QVERIFY2(!english.value(list.object_name).isEmpty(), list.object_name);
            for (const QString &item : english.value(list.object_name))
                QVERIFY2(std::all_of(item.begin(), item.end(),
                                     [](QChar c) { return c.unicode() < 0x80; }),
                         qPrintable(item));
        }

        QVERIFY(choose("Chinese"));
        QCOMPARE(read_option_texts(settings_path), OptionTexts::Chinese);
        QCOMPARE(editor_lists().value("comboBox_RDP"), chinese_rdp);
        QVERIFY(w.box_texts().isEmpty());
    }
};

QTEST_MAIN(TestWindowHabits)
#include "test_window_habits.moc"
