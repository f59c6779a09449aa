// The status bar names the adapter and clock the debug server was started with, from the
// moment the channel answers until the session ends; or the server on another machine that
// Connect reached, which Disconnect leaves running.
#include "settings/server_settings.h"
#include "support/started_servers.h"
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

    // A stand-in on another port plays the server elsewhere: the window starts none and ends
    // none, and tells the stand-in's end when it comes.
    void remote_server_is_named_and_left_running()
    {
        SimServer remote(SimServer::cmsisDapArgs() + QStringList{"-c", "telnet_port 4464"});
        QVERIFY2(remote.start(), qPrintable(remote.console()));
        WindowDriver w;
        QVERIFY(write_remote_server_text("127.0.0.1:4464", w.settings_path()));
        auto *label = w.window().statusBar()->findChild<QLabel *>("connection_label");
        w.open(w.write_file("fw.bin", QByteArray(300, '\x5a')));

        QVERIFY2(w.connect(), qPrintable(w.log()));
        QCOMPARE(label->text(), QStringLiteral("Connected: debug server at 127.0.0.1:4464"));
        w.trigger("actionProgram");
        QVERIFY2(w.wait_for_log("Verified OK"), qPrintable(w.log()));
        QVERIFY(w.wait_for_no_progress());
        QVERIFY(w.disconnect());
        QCOMPARE(w.log_entries().last(), QStringLiteral("Disconnected"));
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
        QVERIFY2(remote.isRunning(), qPrintable(remote.console()));
        QCOMPARE(started_servers::live(), std::vector<int>{int(remote.pid())});

        // Still there for the next Connect, with the image on its chip.
        QVERIFY2(w.connect(), qPrintable(w.log()));
        const int from = w.log().size();
        w.trigger("actionVerify");
        QVERIFY2(w.wait_for_log_after(from, "verified 300 bytes"), qPrintable(w.log()));
        QVERIFY(w.red_entries().isEmpty());
        remote.stop();
        QVERIFY(w.wait_for_idle());
        QCOMPARE(w.red_entries(),
                 (QStringList{"the debug server at 127.0.0.1:4464 closed the connection",
                              "device connection interrupted"}));
        QCOMPARE(label->text(), QStringLiteral("Not connected"));
    }

    void remote_that_refuses_is_told()
    {
        WindowDriver w;
        // Nothing listens on this port: the remote's server is not running.
        QVERIFY(write_remote_server_text("127.0.0.1:4465", w.settings_path()));
        w.trigger("actionConnect");
        QVERIFY(w.wait_for_idle());
        QCOMPARE(w.red_entries(),
                 QStringList{"the debug server at 127.0.0.1:4465 refused the connection: is it "
                             "running, and listening beyond its own machine (bindto 0.0.0.0)?"});
        QVERIFY(w.action("actionConnect")->isEnabled());
        QVERIFY(started_servers::live().empty());
    }
};

QTEST_MAIN(TestConnectionStatus)
#include "test_connection_status.moc"
