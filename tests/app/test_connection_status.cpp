// The status bar names the adapter and clock the debug server was started with, from the
// moment the channel answers until the session ends.
#include "support/window_driver.h"

#include <QLabel>
#include <QStatusBar>
#include <QtTest>

class TestConnectionStatus : public QObject {
    Q_OBJECT

private slots:
    void connected_names_driver_and_clock_until_the_end_data()
    {
        QTest::addColumn<QString>("driver"); // empty: no settings file, the defaults
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("defaults") << QString() << QString() << "Connected: CMSIS-DAP, 100 kHz";
        QTest::newRow("J-Link at 4 MHz") << "jlink"
                                         << "4000"
                                         << "Connected: J-Link, 4 MHz";
    }

    void connected_names_driver_and_clock_until_the_end()
    {
        QFETCH(QString, driver);
        QFETCH(QString, speed);
        QFETCH(QString, shown);
        WindowDriver w;
        QVERIFY(!QFile::exists(w.settings_path()));
        if (!driver.isEmpty())
            w.set_debugger_settings(driver, speed);

        auto *label = w.window().statusBar()->findChild<QLabel *>("connection_label");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
        QVERIFY(w.connect());
        QCOMPARE(label->text(), shown);
        QVERIFY(w.disconnect());
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
    }
};

QTEST_MAIN(TestConnectionStatus)
#include "test_connection_status.moc"
