/*
 * Exercises reading, writing and interpreting the debugger settings: driver, clock speed and way
 * of connecting. Tests that touch the disk put the ini file in a temporary folder, or on a small
 * tmpfs for the full-disk case, then compare either the values read back or the exact bytes.
 * Stored values are read as they stand and pass through launch_settings before a server start, so
 * several tests check both stages. The remaining tests are table-driven and cover the conversions
 * between kHz numbers and shown texts. One test sets an environment variable of the process and
 * has to remove it again.
 */
#include "settings/adapter_text.h"
#include "settings/debugger_settings.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestDebuggerSettings : public QObject {
    Q_OBJECT

    static QByteArray contents(const QString &path)
    {
        // A file that cannot be opened gives the same empty array as an empty file, so a
        // comparison with expected bytes fails in both cases.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        // WriteOnly alone truncates, so earlier contents are gone. The file is closed, and its
        // buffer written out, when the object leaves scope, so the settings code called next sees
        // the bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void settings_file_beside_the_executable_unless_one_is_named()
    {
        // The variable may be set in the shell that runs the tests, so it is cleared before the
        // default path is checked.
        qunsetenv("QZ_VADE32_SETTINGS");
        QCOMPARE(settings_file_path(), app_directory() + "/QZ-Vade32.ini");
        QTemporaryDir dir;
        const QString own = dir.filePath("own.ini");
        qputenv("QZ_VADE32_SETTINGS", own.toUtf8());
        // A failing QCOMPARE or QVERIFY returns from the test at once. The guard still unsets the
        // variable then, so later tests don't work on a path in a deleted folder.
        const auto unset = qScopeGuard([] { qunsetenv("QZ_VADE32_SETTINGS"); });
        QCOMPARE(settings_file_path(), own);
        // No path is passed here, so this write and the read after it must both resolve the
        // variable themselves. The last check proves that the file landed at the named path.
        QVERIFY(write_debugger_settings({"jlink", "1000"}));
        QCOMPARE(read_debugger_settings().driver, QString("jlink"));
        QVERIFY(QFile::exists(own));
    }

    void clock_items_convert_both_ways()
    {
        // These are kHz numbers in the order of clock_items(), because the loop pairs the two
        // lists by index. A new clock item needs its number at the same position.
        const QStringList stored{"10000", "5000", "2000", "1000", "500", "200",
                                 "100",   "50",   "20",   "10",   "5"};
        // A differing size ends the test here, which keeps the index in the loop within both
        // lists.
        QCOMPARE(clock_items().size(), stored.size());
        for (int i = 0; i < stored.size(); ++i) {
            QCOMPARE(speed_text_to_khz(clock_items()[i]), stored[i]);
            QCOMPARE(khz_to_speed_text(stored[i]), clock_items()[i]);
        }
    }

    // Texts outside the clock list still give a defined result. 1500 loses its remainder and
    // becomes 1MHz, 250 keeps its value with the unit added, and a text that is no number counts
    // as 0. The sign of -5 survives, as no range check takes place at this stage.
    void stored_texts_that_name_no_item_data()
    {
        QTest::addColumn<QString>("khz");
        QTest::addColumn<QString>("text");
        QTest::newRow("truncated MHz") << "1500"
                                       << "1MHz";
        QTest::newRow("no such kHz item") << "250"
                                          << "250kHz";
        QTest::newRow("letters") << "abc"
                                 << "0kHz";
        QTest::newRow("negative") << "-5"
                                  << "-5kHz";
        QTest::newRow("empty") << ""
                               << "0kHz";
    }
    void stored_texts_that_name_no_item()
    {
        QFETCH(QString, khz);
        QFETCH(QString, text);
        QCOMPARE(khz_to_speed_text(khz), text);
    }

    // Defaults apply key by key: without a file both values are defaults, and with only the driver
    // stored, the speed alone falls back to 100.
    void reading_falls_back_per_key()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("QZ-Vade32.ini");
        DebuggerSettings read = read_debugger_settings(path);
        QCOMPARE(read.driver, QStringLiteral("cmsis-dap"));
        QCOMPARE(read.speed, QStringLiteral("100"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[config]\ndriver=jlink\n");
        // Closing flushes the buffered text; without it the read below could still find an empty
        // file.
        file.close();
        read = read_debugger_settings(path);
        QCOMPARE(read.driver, QStringLiteral("jlink"));
        QCOMPARE(read.speed, QStringLiteral("100")); // missing key: its default

        write_debugger_settings({"jlink", "4000"}, path);
        read = read_debugger_settings(path);
        QCOMPARE(read.driver, QStringLiteral("jlink"));
        QCOMPARE(read.speed, QStringLiteral("4000"));
    }

    // The way of connecting goes to `[config] connect` and comes back; a value the tool does not
    // know is kept as read but starts the server as a normal connect.
    void connect_key_round_trip_data()
    {
        // "read" is the value as stored, "launched" the one after launch_settings. They differ
        // only in the row with the unknown text, where "Under Reset" is read unchanged but
        // launches as "normal".
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("launched");
        QTest::newRow("missing") << QByteArray("[config]\ndriver=jlink\n") << "normal"
                                 << "normal";
        QTest::newRow("under reset")
            << QByteArray("[config]\nconnect=under-reset\n") << "under-reset"
            << "under-reset";
        QTest::newRow("normal") << QByteArray("[config]\nconnect=normal\n") << "normal"
                                << "normal";
        QTest::newRow("unknown") << QByteArray("[config]\nconnect=Under Reset\n") << "Under Reset"
                                 << "normal";
    }
    void connect_key_round_trip()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, read);
        QFETCH(QString, launched);
        QTemporaryDir dir;
        const QString path = dir.filePath("QZ-Vade32.ini");
        write(path, file);
        const DebuggerSettings stored = read_debugger_settings(path);
        QCOMPARE(stored.connect, read);
        QCOMPARE(launch_settings(stored).connect, launched);
        // Starting from the launch form gives a connect value that may be written. Flipping it
        // then makes sure the write changes something: the unknown row launches as "normal", so
        // "under-reset" is stored and must come back.
        DebuggerSettings chosen = launch_settings(stored);
        chosen.connect = chosen.connect == "normal" ? "under-reset" : "normal";
        QVERIFY(write_debugger_settings(chosen, path));
        QCOMPARE(read_debugger_settings(path).connect, chosen.connect);
        // QSettings reads the key independently, so a mistake shared by the tool's own writer and
        // reader would still show up.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("config/connect").toString(),
                 chosen.connect);
    }

    // The file holds QSettings' layout, is replaced whole, and keeps lines it does not own.
    void writing_replaces_the_file_whole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("QZ-Vade32.ini");
        QVERIFY(write_debugger_settings({"jlink", "4000"}, path));
        // Only two values are given, and connect takes its default of "normal". The comparison is
        // by bytes, so it also fixes the order of the keys and the line ends of a new file.
        QCOMPARE(contents(path),
                 QByteArray("[config]\ndriver=jlink\nspeed=4000\nconnect=normal\n"));
        const QSettings reader(path, QSettings::IniFormat);
        QCOMPARE(reader.value("config/driver").toString(), QStringLiteral("jlink"));
        QCOMPARE(reader.value("config/speed").toString(), QStringLiteral("4000"));

        // The old file has CRLF line ends, a foreign section and only one of the three keys. The
        // speed is replaced where it stands, the missing driver and connect follow it in the same
        // section, and the CRLF ends are kept.
        write(path, "[other]\r\nkey=1\r\n[config]\r\nspeed=4000\r\n");
        QVERIFY(write_debugger_settings({"cmsis-dap", "100"}, path));
        QCOMPARE(contents(path), QByteArray("[other]\r\nkey=1\r\n[config]\r\nspeed=100\r\ndriver="
                                            "cmsis-dap\r\nconnect=normal\r\n"));

        // Text that QSettings would have to quote is not an item text.
        QVERIFY(!write_debugger_settings({"jlink", "100; shutdown"}, path));
        // The blank makes this text unacceptable, unlike "under-reset". One bad value refuses the
        // whole write, so the file still ends with the lines of the previous successful one.
        QVERIFY(!write_debugger_settings({"jlink", "100", "under reset"}, path));
        QVERIFY(contents(path).endsWith("speed=100\r\ndriver=cmsis-dap\r\nconnect=normal\r\n"));
    }

    // The new contents must be complete before they take the old file's place. With the disk full
    // the write reports failure, the old bytes remain, and no temporary file is left beside them;
    // hidden entries are listed too, so one with a leading dot would be noticed.
    void full_disk_write_fails_and_keeps_the_old_file()
    {
        SmallTmpfs disk;
        // The tmpfs cannot be set up on every machine, so the test is skipped with the reason
        // instead of failing.
        if (!disk.ready())
            QSKIP(qPrintable(disk.why_not()));
        QDir(disk.path()).mkdir("app");
        const QString path = disk.file_path("app/QZ-Vade32.ini");
        QVERIFY(write_debugger_settings({"jlink", "4000"}, path));
        QVERIFY(disk.fill(0));
        QVERIFY(!write_debugger_settings({"cmsis-dap", "100"}, path));
        QCOMPARE(contents(path),
                 QByteArray("[config]\ndriver=jlink\nspeed=4000\nconnect=normal\n"));
        QCOMPARE(read_debugger_settings(path).driver, QStringLiteral("jlink"));
        QCOMPARE(QDir(disk.file_path("app")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"QZ-Vade32.ini"});
    }

    // Driver and speed are judged separately: a speed with a script in it falls back to 100 while
    // jlink stays. A speed needs only digits, so 250 passes although no clock item has it. Driver
    // names must match exactly, and "JLINK" becomes cmsis-dap.
    void launch_settings_pass_only_known_drivers_and_digits_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("launch_driver");
        QTest::addColumn<QString>("launch_speed");
        QTest::newRow("jlink 4000") << "jlink"
                                    << "4000"
                                    << "jlink"
                                    << "4000";
        QTest::newRow("odd clock kept") << "cmsis-dap"
                                        << "250"
                                        << "cmsis-dap"
                                        << "250";
        QTest::newRow("path in driver") << "../../evil"
                                        << "100"
                                        << "cmsis-dap"
                                        << "100";
        QTest::newRow("script in speed") << "jlink"
                                         << "100; shutdown"
                                         << "jlink"
                                         << "100";
        QTest::newRow("negative speed") << "jlink"
                                        << "-5"
                                        << "jlink"
                                        << "100";
        QTest::newRow("empty") << ""
                               << ""
                               << "cmsis-dap"
                               << "100";
        QTest::newRow("case differs") << "JLINK"
                                      << "100"
                                      << "cmsis-dap"
                                      << "100";
    }
    void launch_settings_pass_only_known_drivers_and_digits()
    {
        QFETCH(QString, driver);
        QFETCH(QString, speed);
        const DebuggerSettings launch = launch_settings({driver, speed});
        // QTEST compares with the column of that name in the current row, so the names here must
        // match those in the data function.
        QTEST(launch.driver, "launch_driver");
        QTEST(launch.speed, "launch_speed");
    }

    // Without a connection the driver and speed have no influence on the text. From 1000 kHz up
    // the speed is shown in MHz with its fraction, so 1500 gives "1.5 MHz" here, while
    // khz_to_speed_text cuts it to "1MHz". Unknown drivers and speeds that are not numbers appear
    // unchanged.
    void adapter_in_force_as_the_status_bar_names_it_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("not connected") << false << "jlink"
                                       << "4000"
                                       << "Not connected";
        QTest::newRow("CMSIS-DAP, 1 MHz") << true << "cmsis-dap"
                                          << "1000"
                                          << "Connected: CMSIS-DAP, 1 MHz";
        QTest::newRow("J-Link, 10 MHz") << true << "jlink"
                                        << "10000"
                                        << "Connected: J-Link, 10 MHz";
        QTest::newRow("kHz below 1 MHz") << true << "cmsis-dap"
                                         << "500"
                                         << "Connected: CMSIS-DAP, 500 kHz";
        QTest::newRow("5 kHz") << true << "cmsis-dap"
                               << "5"
                               << "Connected: CMSIS-DAP, 5 kHz";
        QTest::newRow("not whole MHz") << true << "cmsis-dap"
                                       << "1500"
                                       << "Connected: CMSIS-DAP, 1.5 MHz";
        QTest::newRow("other driver as it is") << true << "stlink"
                                               << "200"
                                               << "Connected: stlink, 200 kHz";
        QTest::newRow("speed not a number as it is") << true << "jlink"
                                                     << "fast"
                                                     << "Connected: J-Link, fast";
    }
    void adapter_in_force_as_the_status_bar_names_it()
    {
        QFETCH(bool, connected);
        QFETCH(QString, driver);
        QFETCH(QString, speed);
        QTEST(connection_status_text(connected, driver, speed), "text");
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below, after
// the class.
QTEST_MAIN(TestDebuggerSettings)
#include "test_debugger_settings.moc"
