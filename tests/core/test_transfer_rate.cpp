/*
 * Checks the text that transfer_rate_text() gives for a byte count and a time in milliseconds, one
 * table row per case.
 */
#include "core/transfer_rate.h"

#include <QtTest>

class TestTransferRate : public QObject {
    Q_OBJECT

private slots:
    void rate_text_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");

        // Zero time gives an empty text, so there is no division by zero.
        QTest::newRow("no time yet") << qint64(4096) << qint64(0) << "";
        QTest::newRow("nothing moved") << qint64(0) << qint64(500) << "0 B/s";
        QTest::newRow("under a KiB") << qint64(300) << qint64(1000) << "300 B/s";
        // 17 bytes in 20 ms: 17 * 1000 / 20 = 850.
        QTest::newRow("sub-KiB over a short phase") << qint64(17) << qint64(20) << "850 B/s";
        // 1023.5 B/s would round to 1024 B/s, so the larger unit is used.
        QTest::newRow("just under a KiB rounds up to KiB")
            << qint64(10235) << qint64(10000) << "1.0 KiB/s";
        // 12595 / 1024 = 12.2998, shown with one decimal.
        QTest::newRow("KiB with a decimal") << qint64(12595) << qint64(1000) << "12.3 KiB/s";
        QTest::newRow("over several seconds") << qint64(65536) << qint64(16000) << "4.0 KiB/s";
        QTest::newRow("MiB") << qint64(3 * 1024 * 1024) << qint64(2000) << "1.5 MiB/s";
    }

    void rate_text()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(transfer_rate_text(bytes, ms), text);
    }
};

QTEST_MAIN(TestTransferRate)
#include "test_transfer_rate.moc"
