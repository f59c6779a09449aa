// The stand-in debug server programs one firmware given as a binary, an Intel HEX, an ELF and
// an S-record file, and the flash holds the same bytes each time.
#include "support/image_files.h"
#include "support/sim_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A telnet session that sends lines and reads until the prompt.
class Console {
public:
    // True once the connection stands, after waiting at most five seconds for it. The empty run()
    // sends nothing and just reads up to the first prompt; otherwise that prompt could end the
    // wait of the first real command before its reply arrives.
    bool open()
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), 4444);
        if (!socket.waitForConnected(5000))
            return false;
        run(QByteArray());
        return true;
    }
    // A reply counts as complete when the collected bytes end with the prompt. After 30 seconds
    // the loop gives up and returns what it has, so callers judge success by the text. The line
    // must bring its own "\r\n".
    QString run(const QByteArray &line)
    {
        socket.write(line);
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (!got.endsWith("\r> ") && timer.elapsed() < 30000) {
            // A wait that times out is no error: readAll() then adds nothing, and the loop looks
            // at the prompt and the clock again.
            socket.waitForReadyRead(100);
            got += socket.readAll();
        }
        return QString::fromLatin1(got.replace('\0', QByteArray()));
    }
    QTcpSocket socket;
};

// The bytes of an mdb reply.
QByteArray dumped_bytes(const QString &reply)
{
    QByteArray bytes;
    // The look-behind and look-ahead consume no spaces, so one space can close a pair and open the
    // next: " 41 42 " gives 41 and 42.
    static const QRegularExpression pair(QStringLiteral("(?<=[ :])([0-9a-f]{2})(?= )"));
    // Lines that do not start with an address, such as the prompt, are passed over. mid(11) cuts
    // "0x", eight digits and the colon, which leaves the space the first pair needs before it.
    for (const QString &line : reply.split(QStringLiteral("\r\n")))
        if (line.startsWith(QLatin1String("0x")))
            for (auto it = pair.globalMatch(line.mid(11)); it.hasNext();)
                bytes.append(char(it.next().captured(1).toUInt(nullptr, 16)));
    return bytes;
}

// The "bin" row and the mdb command spell this address out as text, so they have to change with
// it.
const quint32 flash = 0x08000000;

} // namespace

class TestImageStandIn : public QObject {
    Q_OBJECT

private slots:
    void one_firmware_in_four_formats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("address"); // the load address Program gives a binary
        // Three sectors and a bit, so that several erases and pages are involved.
        const QByteArray firmware = image_files::pattern(3 * 1024 + 77, 9);
        // The leading space separates the address from the closing quote of the file name in the
        // command. The other formats carry their addresses themselves and add nothing.
        QTest::newRow("bin") << "fw.bin" << firmware << " 0x08000000";
        QTest::newRow("hex") << "fw.hex" << image_files::intel_hex(firmware, flash) << "";
        QTest::newRow("elf") << "fw.elf" << image_files::elf32(firmware, flash) << "";
        QTest::newRow("s19") << "fw.s19" << image_files::srecord(firmware, flash) << "";
    }
    void one_firmware_in_four_formats()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, address);
        // Must be built with the same size and seed as in the data function, since the dump is
        // compared with this copy.
        const QByteArray firmware = image_files::pattern(3 * 1024 + 77, 9);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes QFile's buffer, so the server finds the whole file.
        file.close();

        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        Console console;
        QVERIFY(console.open());
        const QString program = console.run("program \"" + file.fileName().toUtf8() + "\"" +
                                            address.toUtf8() + " verify\r\n");
        QVERIFY2(program.contains(QLatin1String("** Verified OK **")), qPrintable(program));
        // Asks for one byte more than the image, in hex: 3149 + 1 = 3150 is 0xc4e.
        const QString dump =
            console.run("mdb 0x8000000 0x" + QByteArray::number(firmware.size() + 1, 16) + "\r\n");
        // The extra byte must read 0xff, as erased flash does, which shows that nothing was
        // programmed just past the image.
        QCOMPARE(dumped_bytes(dump), firmware + '\xff');
    }

    void named_s19_type_reads_s_records_only()
    {
        const QByteArray firmware = image_files::pattern(200, 3);
        QTemporaryDir dir;
        const QString srec = dir.filePath("fw.mot");
        const QString hex = dir.filePath("fw.hex");
        for (const auto &[path, content] :
             {std::pair{srec, image_files::srecord(firmware, flash)},
              std::pair{hex, image_files::intel_hex(firmware, flash)}}) {
            // The file is closed at the end of each turn, which puts its bytes on disk before the
            // server reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }

        SimServer server;
        QVERIFY2(server.start(), qPrintable(server.console()));
        Console console;
        QVERIFY(console.open());
        QVERIFY(console.run("program \"" + srec.toUtf8() + "\"\r\n")
                    .contains(QLatin1String("** Programming Finished **")));
        const QString verified =
            console.run("flash verify_image \"" + srec.toUtf8() + "\" 0 s19\r\n");
        QVERIFY2(verified.contains(QLatin1String("verified 200 bytes")), qPrintable(verified));
        // A HEX file read as S-records fails at its first line.
        const QString refused =
            console.run("flash verify_image \"" + hex.toUtf8() + "\" 0 s19\r\n");
        QVERIFY2(!refused.contains(QLatin1String("verified")), qPrintable(refused));
        // A spoilt checksum is reported in the server's words.
        QByteArray broken = image_files::srecord(firmware, flash);
        // indexOf() finds the "\r" that ends the header line, so one position before it is the
        // checksum's last digit.
        const int digit = broken.indexOf("\r\nS3") - 1; // the header's last checksum digit
        // The new digit always differs from the old one and is still a hex digit, so the record
        // stays well formed and just its sum is wrong.
        broken[digit] = broken.at(digit) == '0' ? '1' : '0';
        QFile file(srec);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(broken) == broken.size());
        file.close();
        // No type is named this time, yet the expected message is about an S19 file, so the server
        // has to recognise the format itself.
        const QString bad = console.run("flash verify_image \"" + srec.toUtf8() + "\"\r\n");
        QVERIFY2(bad.contains(QLatin1String("incorrect record checksum found in S19 file")),
                 qPrintable(bad));
    }
};

QTEST_GUILESS_MAIN(TestImageStandIn)
#include "test_image_stand_in.moc"
