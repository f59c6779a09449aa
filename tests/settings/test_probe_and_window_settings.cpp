// The probe's serial number and the window's habits in the settings file: which texts may be
// stored and read back, and what a hand-edited file reads as.
#include "settings/probe_settings.h"
#include "settings/window_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The tests share one temporary folder and one file name in it. Tests that need a file start by
// writing it whole through file_with, so what an earlier test or data row left there has no
// effect.
class TestProbeAndWindowSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Replaces the file with the given text and returns its path, or a null string if opening or
    // writing fails. The file object is destroyed on return, which flushes the text before the
    // caller reads it.
    QString file_with(const QByteArray &text)
    {
        const QString path = dir.filePath("QZ-Vade32.ini");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) < 0)
            return QString();
        return path;
    }

private slots:
    // A plain serial is a non-empty text of ASCII letters, digits and some punctuation. Characters
    // with a meaning in Tcl, blanks, line ends and slashes make it not plain.
    void serial_numbers_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("plain");
        QTest::newRow("letters and digits") << "0670FF484849785087085418" << true;
        QTest::newRow("punctuation of real probes") << "OB-1_2.3:4+5" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "P 2" << false;
        QTest::newRow("Tcl command") << "P2;shutdown" << false;
        QTest::newRow("Tcl substitution") << "[exit]" << false;
        QTest::newRow("variable") << "$x" << false;
        QTest::newRow("quote") << "P\"2" << false;
        QTest::newRow("brace") << "{P2}" << false;
        QTest::newRow("path") << "../P2" << false;
        QTest::newRow("line end") << "P2\nexit" << false;
        QTest::newRow("not ASCII") << QString::fromUtf8("P\u00e92") << false;
    }
    // Only a plain serial is stored, and only a plain one is read back: a hand-edited file
    // cannot put Tcl onto the server's command line.
    void serial_numbers()
    {
        QFETCH(QString, serial);
        QFETCH(bool, plain);
        QCOMPARE(is_plain_serial(serial), plain);
        // An old serial is in place first, so the three outcomes can be told apart: a plain text
        // replaces OLD, an empty one is accepted and clears it, and another one is refused and
        // leaves OLD.
        const QString path = file_with("[probe]\nserial=OLD\n");
        QCOMPARE(write_probe_serial(serial, path), plain || serial.isEmpty());
        const QString kept = serial.isEmpty() ? QString() : QStringLiteral("OLD");
        QCOMPARE(read_probe_serial(path), plain ? serial : kept);

        // This half bypasses the writer, as a hand edit would. Serials with a line end are left
        // out because the break would end the value: "P2\nexit" would be stored as the plain
        // serial P2.
        if (!serial.contains('\n')) {
            file_with("[probe]\nserial=" + serial.toUtf8() + "\n");
            QCOMPARE(read_probe_serial(path), plain ? serial : QString());
        }
    }

    // All four numbers are needed for a placement, and a width of 0 makes it unreadable. Negative
    // positions are valid, as x=-20 shows, and a missing maximized key reads as false.
    void window_placement_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QRect>("normal");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("as written") << QByteArray("x=-20\ny=30\nwidth=950\nheight=640\n"
                                                  "maximized=true\n")
                                    << true << QRect(-20, 30, 950, 640) << true;
        QTest::newRow("maximized missing")
            << QByteArray("x=1\ny=2\nwidth=3\nheight=4\n") << true << QRect(1, 2, 3, 4) << false;
        QTest::newRow("a key missing")
            << QByteArray("x=1\ny=2\nwidth=3\n") << false << QRect() << false;
        QTest::newRow("not a number")
            << QByteArray("x=1\ny=2\nwidth=wide\nheight=4\n") << false << QRect() << false;
        QTest::newRow("no size") << QByteArray("x=1\ny=2\nwidth=0\nheight=4\n") << false << QRect()
                                 << false;
        QTest::newRow("none") << QByteArray() << false << QRect() << false;
    }
    void window_placement()
    {
        QFETCH(QByteArray, section);
        QFETCH(bool, readable);
        const QString path = file_with("[config]\ndriver=jlink\n[window]\n" + section);
        const std::optional<WindowPlacement> read = read_window_placement(path);
        QCOMPARE(bool(read), readable);
        // Unreadable rows stop here, since the optional is empty and must not be dereferenced.
        // Their last two columns are only fillers.
        if (!readable)
            return;
        QTEST(read->normal, "normal");
        QTEST(read->maximized, "maximized");
    }

    // Written over a file that holds other sections: they stay, and the values read back.
    void written_values_read_back()
    {
        const QString path = file_with("[config]\ndriver=jlink\nspeed=1000\n");
        // Three writers in turn change the same file, so each must keep what the others stored.
        // The checks run after the last write, when a section lost on the way would be missed.
        QVERIFY(write_window_placement({QRect(5, 6, 900, 600), true}, path));
        QVERIFY(write_probe_serial("P2", path));
        QVERIFY(write_option_texts(OptionTexts::English, path));
        QCOMPARE(read_window_placement(path)->normal, QRect(5, 6, 900, 600));
        QVERIFY(read_window_placement(path)->maximized);
        QCOMPARE(read_probe_serial(path), QStringLiteral("P2"));
        QCOMPARE(read_option_texts(path), OptionTexts::English);
        QCOMPARE(read_debugger_settings(path).driver, QStringLiteral("jlink"));
        // An empty serial is the way to forget the probe; the write succeeds and the next read
        // gives an empty string.
        QVERIFY(write_probe_serial(QString(), path));
        QCOMPARE(read_probe_serial(path), QString());
    }

    // Only the exact text "en" selects English; "EN" does not, as case counts.
    void option_texts_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << QByteArray("en") << true;
        QTest::newRow("zh") << QByteArray("zh") << false;
        QTest::newRow("upper case") << QByteArray("EN") << false;
        QTest::newRow("other language") << QByteArray("de") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void option_texts()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, english);
        const QString path = file_with("[window]\noption_texts=" + stored + "\n");
        // The comparison is reduced to a bool, so a failure shows only whether English was read,
        // not which other value came back.
        QCOMPARE(read_option_texts(path) == OptionTexts::English, english);
    }
};

// As the class is defined in this .cpp file, the moc include must follow it.
QTEST_MAIN(TestProbeAndWindowSettings)
#include "test_probe_and_window_settings.moc"
