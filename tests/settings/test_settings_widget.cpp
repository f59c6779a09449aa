#include "app/mainwindow.h"
#include "app/settings/settings_widget.h"
#include "settings/debugger_settings.h"
#include "support/message_box_recorder.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

// The settings file lives beside the executable, so these tests own the test folder's file.
class TestSettingsWidget : public QObject {
    Q_OBJECT

    static void store(const QString &driver, const QString &speed)
    {
        write_debugger_settings({driver, speed});
    }

    // Opens the window through the main window's action, as the user does.
    static SettingsWidget *open_settings(MainWindow &window)
    {
        window.findChild<QAction *>("actionSettings")->trigger();
        auto *widget = window.findChild<SettingsWidget *>();
        Q_ASSERT(widget);
        return widget;
    }

    static QString shown(SettingsWidget *widget, const char *combo)
    {
        return widget->findChild<QComboBox *>(combo)->currentText();
    }

private slots:
    void init() { QFile::remove(settings_file_path()); }
    void cleanupTestCase() { QFile::remove(settings_file_path()); }

    void first_start_shows_defaults_and_ok_creates_the_file()
    {
        MainWindow window;
        SettingsWidget *widget = open_settings(window);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("cmsis-dap"));
        QCOMPARE(shown(widget, "comboBoxSpeed"), QStringLiteral("100kHz"));
        // At least its form size, larger where the fonts need it, and never below its layout.
        QVERIFY(widget->width() >= 488 && widget->height() >= 291);
        QCOMPARE(widget->minimumSize(), widget->minimumSizeHint());
        QVERIFY(widget->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(widget->windowModality(), Qt::WindowModal);
        QPointer<SettingsWidget> guard(widget);
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(guard.isNull());
        const QSettings file(settings_file_path(), QSettings::IniFormat);
        QCOMPARE(file.value("config/driver").toString(), QStringLiteral("cmsis-dap"));
        QCOMPARE(file.value("config/speed").toString(), QStringLiteral("100"));
    }

    void ok_stores_the_choice_and_reopening_shows_it()
    {
        MainWindow window;
        SettingsWidget *widget = open_settings(window);
        widget->findChild<QComboBox *>("comboBoxDriver")->setCurrentText("jlink");
        widget->findChild<QComboBox *>("comboBoxSpeed")->setCurrentText("10MHz");
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!window.findChild<SettingsWidget *>());
        const DebuggerSettings stored = read_debugger_settings();
        QCOMPARE(stored.driver, QStringLiteral("jlink"));
        QCOMPARE(stored.speed, QStringLiteral("10000"));

        widget = open_settings(window);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("jlink"));
        QCOMPARE(shown(widget, "comboBoxSpeed"), QStringLiteral("10MHz"));
    }

    // A settings file that cannot be written is reported, and the window stays open so that
    // the choice is not lost.
    void ok_reports_a_file_that_cannot_be_written()
    {
        QVERIFY(QDir().mkpath(settings_file_path())); // a folder where the file should be
        const auto remove_folder = qScopeGuard([] { QDir().rmdir(settings_file_path()); });
        MessageBoxRecorder boxes;
        MainWindow window;
        SettingsWidget *widget = open_settings(window);
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QCOMPARE(boxes.texts(), QStringList{"<p style='line-height:30px'>Can not write file " +
                                            settings_file_path() + "</p>"});
        QVERIFY(widget->isVisible());
    }

    void cancel_writes_nothing()
    {
        store("jlink", "500");
        MainWindow window;
        SettingsWidget *widget = open_settings(window);
        widget->findChild<QComboBox *>("comboBoxDriver")->setCurrentText("cmsis-dap");
        widget->findChild<QComboBox *>("comboBoxSpeed")->setCurrentText("5kHz");
        widget->findChild<QPushButton *>("pushButtonCancel")->click();
        QTRY_VERIFY(!window.findChild<SettingsWidget *>());
        const DebuggerSettings stored = read_debugger_settings();
        QCOMPARE(stored.driver, QStringLiteral("jlink"));
        QCOMPARE(stored.speed, QStringLiteral("500"));
    }

    void stored_speed_selects_item_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("item");
        QTest::newRow("1500") << "1500"
                              << "1MHz";
        QTest::newRow("250") << "250"
                             << "10MHz";
        QTest::newRow("abc") << "abc"
                             << "10MHz";
        QTest::newRow("-5") << "-5"
                            << "10MHz";
    }
    void stored_speed_selects_item()
    {
        QFETCH(QString, stored);
        store("cmsis-dap", stored);
        MainWindow window;
        QTEST(shown(open_settings(window), "comboBoxSpeed"), "item");
    }

    void ok_after_truncated_speed_stores_the_item()
    {
        store("nonsense", "1500");
        MainWindow window;
        SettingsWidget *widget = open_settings(window);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("cmsis-dap"));
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!window.findChild<SettingsWidget *>());
        QCOMPARE(read_debugger_settings().speed, QStringLiteral("1000"));
        QCOMPARE(read_debugger_settings().driver, QStringLiteral("cmsis-dap"));
    }
};

QTEST_MAIN(TestSettingsWidget)
#include "test_settings_widget.moc"
