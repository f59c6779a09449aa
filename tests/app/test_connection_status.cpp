// The status bar names the adapter and clock the debug server was started with, from the
// moment the channel answers until the session ends.
#include "settings/debugger_settings.h"
#include "support/server_window.h"

#include <QLabel>
#include <QScopeGuard>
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
        // The settings file beside the tests, which the server tests take turns with.
        QFile::remove(settings_file_path());
        const auto remove = qScopeGuard([] { QFile::remove(settings_file_path()); });
        if (!driver.isEmpty())
            write_debugger_settings({driver, speed});

        ServerWindow s;
        auto *label = s.window.statusBar()->findChild<QLabel *>("connection_label");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
        QVERIFY(s.connect());
        QCOMPARE(label->text(), shown);
        s.trigger("actionDisconnect");
        QVERIFY(QTest::qWaitFor([&] { return s.window.session()->state() == Session::State::Idle; },
                                20000));
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
    }
};

QTEST_MAIN(TestConnectionStatus)
#include "test_connection_status.moc"
