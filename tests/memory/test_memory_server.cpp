// The Device tab's read, write and save against the debug-server stand-in.
#include "support/server_window.h"

#include <QtTest>

namespace {

const QColor edited_colour(207, 255, 212);

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestMemoryServer : public QObject {
    Q_OBJECT

private slots:
    void sram_edits_are_written_and_read_back()
    {
        ServerWindow s;
        QVERIFY(s.connect());
        QVERIFY(s.read(" 0X20000000 ", "0x20", 32));
        QCOMPARE(s.device_text(0, 0), QStringLiteral("20000000"));
        QCOMPARE(s.device_text(1, 0), QStringLiteral("20000010"));
        QVERIFY(s.log().contains("32 bytes read"));

        QAbstractItemModel *model = s.device_model();
        model->setData(model->index(0, 1), "12");
        model->setData(model->index(1, 16), "0xab");
        QCOMPARE(s.window.pending_edits().size(), 2);
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        // A successful byte write gets no reply; the button comes back when all are written.
        QTRY_VERIFY(s.button("pushButtonWrite")->isEnabled());
        QTRY_COMPARE(s.window.progress_window(), nullptr);
        QCOMPARE(s.device_background(0, 1).color(), QColor(Qt::white));
        QCOMPARE(s.device_background(1, 16).color(), QColor(Qt::white));
        QCOMPARE(s.window.pending_edits().size(), 2);

        QVERIFY(s.read("0x20000000", "32", 32));
        QVERIFY(s.window.pending_edits().isEmpty());
        QCOMPARE(s.device_text(0, 1), QStringLiteral("12"));
        QCOMPARE(s.device_text(1, 16), QStringLiteral("ab"));
        QCOMPARE(int(quint8(s.window.device_bytes().at(31))), 0xab);
        QCOMPARE(s.device_background(0, 1).style(), Qt::NoBrush);
        QCOMPARE(s.window.findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device"));
        QVERIFY(s.boxes.texts().isEmpty());

        // Nothing pending after the new read.
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        QCOMPARE(s.boxes.texts(),
                 QStringList{"<p style='line-height:30px'>No data need to write</p>"});
    }

    void refused_flash_byte_write_is_reported_and_stays_marked()
    {
        ServerWindow s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x08000000", "0x10", 16));
        QAbstractItemModel *model = s.device_model();
        const quint8 old = quint8(s.window.device_bytes().at(4));
        model->setData(model->index(0, 5), QString::number(quint8(old + 1), 16));
        QTest::mouseClick(s.button("pushButtonWrite"), Qt::LeftButton);
        QVERIFY(s.wait_for_log("Failed to write memory at 0x08000004"));
        QVERIFY(s.log_html().contains("#ff0000"));
        QTRY_COMPARE(s.device_background(0, 5).color(), edited_colour);
        QVERIFY(s.button("pushButtonWrite")->isEnabled());
        QCOMPARE(s.window.pending_edits().size(), 1);

        // Flash kept its old value.
        QVERIFY(s.read("0x08000000", "0x10", 16));
        QCOMPARE(quint8(s.window.device_bytes().at(4)), old);
    }

    void refused_read_is_reported_and_read_comes_back()
    {
        ServerWindow s;
        QVERIFY(s.connect());
        s.window.findChild<QLineEdit *>("lineEditAddress")->setText("0x30000000");
        s.window.findChild<QLineEdit *>("lineEditSize")->setText("0x10");
        QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        QVERIFY(!s.button("pushButtonRead")->isEnabled());
        QVERIFY(s.wait_for_log("Failed to read memory at 0x30000000"));
        QTRY_VERIFY(s.button("pushButtonRead")->isEnabled());
        QCOMPARE(s.window.progress_window(), nullptr);
        QVERIFY(s.window.device_bytes().isEmpty());
        QVERIFY(s.log_html().contains("#ff0000"));
        QVERIFY(!s.log().contains("bytes read"));
    }

    void read_checks_fields_while_connected_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("box");
        QTest::newRow("address") << "0x8000000g"
                                 << "0x10"
                                 << "Invalid Address";
        QTest::newRow("size") << "0x08000000"
                              << "0X10"
                              << "Invalid Size";
        QTest::newRow("zero") << "0x08000000"
                              << "0"
                              << "Size must be greater than 0";
    }

    void read_checks_fields_while_connected()
    {
        QFETCH(QString, address);
        QFETCH(QString, size);
        QFETCH(QString, box);
        ServerWindow s;
        QVERIFY(s.connect());
        s.window.findChild<QLineEdit *>("lineEditAddress")->setText(address);
        s.window.findChild<QLineEdit *>("lineEditSize")->setText(size);
        QTest::mouseClick(s.button("pushButtonRead"), Qt::LeftButton);
        QCOMPARE(s.boxes.texts(), QStringList{"<p style='line-height:30px'>" + box + "</p>"});
        QVERIFY(s.button("pushButtonRead")->isEnabled());
        QCOMPARE(s.window.progress_window(), nullptr);
        QTest::qWait(300);
        QVERIFY(!s.log().contains("bytes read"));
    }

    void save_as_writes_the_device_block()
    {
        ServerWindow s;
        QVERIFY(s.connect());
        QVERIFY(s.read("0x20000100", "0x40", 64));
        QAbstractItemModel *model = s.device_model();
        model->setData(model->index(2, 3), "5a");
        QCOMPARE(s.window.findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device *"));

        const QString path = s.dir.filePath("device.bin");
        s.dialog.answer_with(path);
        s.window.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        s.trigger("actionFileSaveAs");
        QCOMPARE(s.dialog.requests.last().directory, QStringLiteral("0x20000100_0x40"));
        QCOMPARE(read_file(path), s.window.device_bytes());
        QCOMPARE(read_file(path).at(0x22), char(0x5a));
        QCOMPARE(s.window.findChild<QTabWidget *>("tabWidget")->tabText(0),
                 QStringLiteral("Device"));
        QCOMPARE(s.window.pending_edits().size(), 1);
    }
};

QTEST_MAIN(TestMemoryServer)
#include "test_memory_server.moc"
