/*
 * Checks the text of the memory read and write commands and the parsing of the replies to them.
 * Fixed strings go in and exact strings, bytes and failure lines are compared, so no server has to
 * run. The reply parser is driven by a table of rows, while the command texts and the line
 * splitter are checked directly.
 */
#include "server/memory_commands.h"

#include <QtTest>

// The memory display and byte write as sent, and their replies as read.
class TestMemoryCommands : public QObject {
    Q_OBJECT

private slots:
    void command_texts()
    {
        // A read sends its address without padding and its count in hex, so 1024 goes out as
        // 0x400.
        QCOMPARE(memory_commands::read_command(0x08000000, 0x400),
                 QStringLiteral("mdb 0x8000000 0x400\r\n"));
        QCOMPARE(memory_commands::read_command(0x20000000, 1024),
                 QStringLiteral("mdb 0x20000000 0x400\r\n"));
        // A write pads the address to eight digits and the value to two: 0x200 becomes 0x00000200
        // and 5 becomes 0x05.
        QCOMPARE(memory_commands::write_command(0x08000000, 0x5a),
                 QStringLiteral("mwb 0x08000000 0x5a\r\n"));
        QCOMPARE(memory_commands::write_command(0x200, 0x05),
                 QStringLiteral("mwb 0x00000200 0x05\r\n"));
    }

    void read_reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("failures");
        QTest::newRow("one line") << "0x08000000: 01 ab CD ff \r\n"
                                  << QByteArray("\x01\xab\xcd\xff", 4) << 0;
        // The explicit length keeps the leading zero byte, which would otherwise end the literal
        // at once.
        QTest::newRow("two lines, empty line after")
            << "0x20000000: 00 11 \r\n0x20000002: 22 \r\n\r\n"
            << QByteArray("\x00\x11\x22", 3) << 0;
        // A pair counts only once a blank follows it, so 01 is taken and the trailing 02 is not.
        QTest::newRow("final pair without blank")
            << "0x08000000: 01 02" << QByteArray("\x01", 1) << 0;
        QTest::newRow("carriage return and NUL ahead") << "\r\n\\00x08000000: 7f \r\n"
                                                       << QByteArray("\x7f", 1) << 0;
        QTest::newRow("refused read has no bytes") << "Failed to read memory at 0x08000000\r\n"
                                                   << QByteArray() << 1;
        // "ed" and "ad" are valid hex pairs, but no address starts the line.
        QTest::newRow("words are not bytes") << "halted due to debug-request, ed ad \r\n"
                                             << QByteArray() << 0;
        QTest::newRow("pairs away from a memory line") << "ab cd ef \r\n" << QByteArray() << 0;
        // Seven address digits instead of eight: the line is not taken as memory.
        QTest::newRow("short address") << "0x0800000: 01 \r\n" << QByteArray() << 0;
        QTest::newRow("nothing yet") << "" << QByteArray() << 0;
    }

    void read_reply()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, bytes);
        QFETCH(int, failures);
        // Rows write a NUL as backslash and zero, since a real one would cut the literal short;
        // here it becomes the real character.
        reply.replace(QLatin1String("\\0"), QString(QChar(0)));
        const memory_commands::ReadReply parsed = memory_commands::parse_read_reply(reply);
        QCOMPARE(parsed.bytes, bytes);
        QCOMPARE(parsed.failures.size(), failures);
        // Calling first() is only valid on a list that isn't empty, hence the guard.
        if (failures)
            QCOMPARE(parsed.failures.first(),
                     QStringLiteral("Failed to read memory at 0x08000000"));
    }

    void write_reply_lines()
    {
        // Blanks around a line are trimmed and empty lines dropped, whether they end in "\r\n" or
        // "\n".
        QCOMPARE(memory_commands::reply_lines(" a \r\n\r\n\nb\r\n"), (QStringList{"a", "b"}));
    }
};

QTEST_APPLESS_MAIN(TestMemoryCommands)
#include "test_memory_commands.moc"
