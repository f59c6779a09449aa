/*
 * Drives the settings window through its widgets and checks what it shows against what ends up in
 * the settings file. Each test builds a WindowDriver, optionally puts values into its file, opens
 * the window through the main window's action, changes combo boxes and clicks OK or Cancel. An
 * accepted or cancelled window deletes itself later, from the event loop, so a test has to wait
 * until it is gone before it opens another. A refused OK leaves the window open, and the same
 * widget pointer stays usable.
 */
#include "app/settings/settings_widget.h"
#include "settings/debugger_settings.h"
#include "settings/server_settings.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// Each test's window has a settings file of its own, which starts out missing.
class TestSettingsWidget : public QObject {
    Q_OBJECT

    // Opens the window through the main window's action, as the user does.
    static SettingsWidget *open_settings(WindowDriver &w)
    {
        // The window is looked up as a child of the main window, so an earlier one that is still
        // being deleted could be found in place of the new one. Callers that open it twice wait
        // for the first to go.
        w.trigger("actionSettings");
        auto *widget = w.window().findChild<SettingsWidget *>();
        Q_ASSERT(widget);
        return widget;
    }

    // Gives the label the user sees, which is not the stored value: "Under Reset" is stored as
    // under-reset and "10MHz" as 10000. The combo box is found by its object name.
    static QString shown(SettingsWidget *widget, const char *combo)
    {
        return widget->findChild<QComboBox *>(combo)->currentText();
    }

private slots:
    void first_start_shows_defaults_and_ok_creates_the_file()
    {
        WindowDriver w(WindowDriver::Server::None);
        SettingsWidget *widget = open_settings(w);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("cmsis-dap"));
        QCOMPARE(shown(widget, "comboBoxSpeed"), QStringLiteral("100kHz"));
        QCOMPARE(shown(widget, "comboBoxConnect"), QStringLiteral("Normal"));
        // At least its form size, larger where the fonts need it, and never below its layout.
        QVERIFY(widget->width() >= 488 && widget->height() >= 328);
        // The layout's own minimum is the limit, so the window cannot be made so small that its
        // contents are cut off.
        QCOMPARE(widget->minimumSize(), widget->minimumSizeHint());
        QVERIFY(widget->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(widget->windowModality(), Qt::WindowModal);
        // The guard turns null when the window is deleted. After the click the plain pointer may
        // dangle and must not be used.
        QPointer<SettingsWidget> guard(widget);
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(guard.isNull());
        // The keys are read directly, not through read_debugger_settings(), which pins the names
        // and spellings in the file: the label 100kHz is stored as 100, Normal as normal.
        const QSettings file(w.settings_path(), QSettings::IniFormat);
        QCOMPARE(file.value("config/driver").toString(), QStringLiteral("cmsis-dap"));
        QCOMPARE(file.value("config/speed").toString(), QStringLiteral("100"));
        QCOMPARE(file.value("config/connect").toString(), QStringLiteral("normal"));
    }

    void ok_stores_the_choice_and_reopening_shows_it()
    {
        WindowDriver w(WindowDriver::Server::None);
        SettingsWidget *widget = open_settings(w);
        widget->findChild<QComboBox *>("comboBoxDriver")->setCurrentText("jlink");
        widget->findChild<QComboBox *>("comboBoxSpeed")->setCurrentText("10MHz");
        widget->findChild<QComboBox *>("comboBoxConnect")->setCurrentText("Under Reset");
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        // Without this wait the second open_settings() below could return the old window, and the
        // test would only see the choice it had just made.
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        const DebuggerSettings stored = read_debugger_settings(w.settings_path());
        QCOMPARE(stored.driver, QStringLiteral("jlink"));
        // Speeds are stored in kHz without a unit, so 10MHz becomes 10000.
        QCOMPARE(stored.speed, QStringLiteral("10000"));
        QCOMPARE(stored.connect, QStringLiteral("under-reset"));

        widget = open_settings(w);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("jlink"));
        QCOMPARE(shown(widget, "comboBoxSpeed"), QStringLiteral("10MHz"));
        QCOMPARE(shown(widget, "comboBoxConnect"), QStringLiteral("Under Reset"));
    }

    // A settings file that cannot be written is reported, and the window stays open so that
    // the choice is not lost.
    void ok_reports_a_file_that_cannot_be_written()
    {
        WindowDriver w(WindowDriver::Server::None);
        // A folder of that name stops the write even for a user whom file permissions do not hold
        // back.
        QVERIFY(QDir().mkpath(w.settings_path())); // a folder where the file should be
        SettingsWidget *widget = open_settings(w);
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        // The whole list is compared, so a second message box would fail the test as well.
        QCOMPARE(w.box_texts(), QStringList{"<p style='line-height:30px'>Can not write file " +
                                            w.settings_path() + "</p>"});
        QVERIFY(widget->isVisible());
    }

    void cancel_writes_nothing()
    {
        WindowDriver w(WindowDriver::Server::None);
        // Driver and speed both differ from what is picked below, so a write of either one would
        // show.
        w.set_debugger_settings("jlink", "500");
        SettingsWidget *widget = open_settings(w);
        widget->findChild<QComboBox *>("comboBoxDriver")->setCurrentText("cmsis-dap");
        widget->findChild<QComboBox *>("comboBoxSpeed")->setCurrentText("5kHz");
        widget->findChild<QPushButton *>("pushButtonCancel")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        const DebuggerSettings stored = read_debugger_settings(w.settings_path());
        QCOMPARE(stored.driver, QStringLiteral("jlink"));
        QCOMPARE(stored.speed, QStringLiteral("500"));
    }

    // A server elsewhere is stored only as HOST:PORT; what chooses a server started here is
    // greyed out meanwhile, and Start here stores none.
    void server_elsewhere_is_chosen_by_its_address()
    {
        WindowDriver w(WindowDriver::Server::None);
        SettingsWidget *widget = open_settings(w);
        QCOMPARE(shown(widget, "comboBoxServer"), QStringLiteral("Start here"));
        auto *address = widget->findChild<QLineEdit *>("lineEditRemote");
        QVERIFY(!address->isEnabled());
        widget->findChild<QComboBox *>("comboBoxServer")->setCurrentText("Connect to");
        QVERIFY(address->isEnabled());
        // The name goes along as the message, so a failure tells which combo box was still
        // enabled.
        for (const char *local :
             {"comboBoxDriver", "comboBoxSpeed", "comboBoxConnect", "comboBoxProbe"})
            QVERIFY2(!widget->findChild<QComboBox *>(local)->isEnabled(), local);

        address->setText("line-pc");
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        // The refusal is the one parse_remote_server() gives, shown as rich text. The quotation
        // marks around the typed address therefore appear as &quot;.
        QCOMPARE(w.box_texts(),
                 QStringList{"<p style='line-height:30px'>Debug server: &quot;line-pc&quot; is "
                             "not HOST:PORT: the port is missing</p>"});
        QVERIFY(widget->isVisible());
        // The file was missing at the start, so its absence shows that the refused OK did not
        // store the other settings either.
        QVERIFY(!QFile::exists(w.settings_path()));

        address->setText("line-pc:4444");
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        QCOMPARE(read_remote_server_text(w.settings_path()), QStringLiteral("line-pc:4444"));

        widget = open_settings(w);
        QCOMPARE(shown(widget, "comboBoxServer"), QStringLiteral("Connect to"));
        QCOMPARE(widget->findChild<QLineEdit *>("lineEditRemote")->text(),
                 QStringLiteral("line-pc:4444"));
        // The address field is left alone here: the choice in the combo box has to be enough to
        // clear the stored address.
        widget->findChild<QComboBox *>("comboBoxServer")->setCurrentText("Start here");
        QVERIFY(widget->findChild<QComboBox *>("comboBoxDriver")->isEnabled());
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        QCOMPARE(read_remote_server_text(w.settings_path()), QString());
    }

    void stored_speed_selects_item_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("item");
        // 1500 kHz is cut down to whole MHz, 1500 / 1000 = 1, and shows as 1MHz. The other rows, a
        // number that gets no item of its own, a text and a negative number, all end at 10MHz.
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
        WindowDriver w(WindowDriver::Server::None);
        w.set_debugger_settings("cmsis-dap", stored);
        // QTEST compares with the item column of the current row, which is why that column is not
        // fetched above.
        QTEST(shown(open_settings(w), "comboBoxSpeed"), "item");
    }

    void ok_after_truncated_speed_stores_the_item()
    {
        WindowDriver w(WindowDriver::Server::None);
        // Two values the window cannot show as they are: the unknown driver falls back to
        // cmsis-dap, the speed is cut to 1MHz.
        w.set_debugger_settings("nonsense", "1500");
        SettingsWidget *widget = open_settings(w);
        QCOMPARE(shown(widget, "comboBoxDriver"), QStringLiteral("cmsis-dap"));
        widget->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        // OK stores what is shown, not what was read: 1500 became the item 1MHz and is written
        // back as 1000, although nobody touched the combo box.
        QCOMPARE(read_debugger_settings(w.settings_path()).speed, QStringLiteral("1000"));
        QCOMPARE(read_debugger_settings(w.settings_path()).driver, QStringLiteral("cmsis-dap"));
    }
};

QTEST_MAIN(TestSettingsWidget)
#include "test_settings_widget.moc"
