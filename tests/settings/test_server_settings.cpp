// The debug server elsewhere: HOST:PORT as the settings file, Settings and qzvade take it, and
// what is said about one that is not.
#include "settings/server_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The first test runs a table of texts through parse_remote_server() and RemoteServer::text(), the
// second takes the same rules through a settings file. Neither opens a window.
class TestServerSettings : public QObject {
    Q_OBJECT

private slots:
    void host_and_port_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");   // empty: refused
        QTest::addColumn<QString>("result"); // the address as written back, or the refusal

        QTest::newRow("address") << "10.0.0.7:4444"
                                 << "10.0.0.7"
                                 << "10.0.0.7:4444";
        // Blanks at the ends are dropped before the split, so neither the host nor the address
        // written back has them.
        QTest::newRow("name, blanks around") << " line-pc.local:4445 "
                                             << "line-pc.local"
                                             << "line-pc.local:4445";
        QTest::newRow("lowest port") << "h:1"
                                     << "h"
                                     << "h:1";
        QTest::newRow("highest port") << "h:65535"
                                      << "h"
                                      << "h:65535";
        // The brackets are no part of the host, so text() has to put them back. Without them the
        // result would be "fe80::1%eth0:4444", a form that is itself refused.
        QTest::newRow("IPv6 in brackets") << "[fe80::1%eth0]:4444"
                                          << "fe80::1%eth0"
                                          << "[fe80::1%eth0]:4444";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "no HOST:PORT given";
        QTest::newRow("no port") << "line-pc"
                                 << ""
                                 << "\"line-pc\" is not HOST:PORT: the port is missing";
        // A colon with nothing after it counts as a missing port, not as a bad number.
        QTest::newRow("empty port") << "line-pc:"
                                    << ""
                                    << "\"line-pc:\" is not HOST:PORT: the port is missing";
        QTest::newRow("no host") << ":4444"
                                 << ""
                                 << "\":4444\" is not HOST:PORT: the host is missing";
        QTest::newRow("port 0") << "h:0"
                                << ""
                                << "\"h:0\" is not HOST:PORT: the port must be a number from 1 "
                                   "to 65535";
        // One above the highest port. Cut down to 16 bits before the range check, 65536 would turn
        // into 0.
        QTest::newRow("port too big") << "h:65536"
                                      << ""
                                      << "\"h:65536\" is not HOST:PORT: the port must be a "
                                         "number from 1 to 65535";
        // 80 is within the range, so it is the sign alone that gets this text refused.
        QTest::newRow("signed port") << "h:+80"
                                     << ""
                                     << "\"h:+80\" is not HOST:PORT: the port must be a number "
                                        "from 1 to 65535";
        // Splitting at the last colon would give host fe80::1 and port 4444, but the whole text
        // also reads as an address without a port, hence the demand for brackets.
        QTest::newRow("IPv6 without brackets")
            << "fe80::1:4444"
            << ""
            << "\"fe80::1:4444\" is not HOST:PORT: an IPv6 address goes in brackets: "
               "[ADDRESS]:PORT";
        // The colons inside the brackets must not be taken for the one before the port.
        QTest::newRow("IPv6 without a port") << "[::1]"
                                             << ""
                                             << "\"[::1]\" is not HOST:PORT: the port is missing";
        QTest::newRow("blank in the host")
            << "line pc:4444"
            << ""
            << "\"line pc:4444\" is not HOST:PORT: \"line pc\" is no host name or address";
        // Tcl runs what stands in square brackets as a command, so what the brackets hold has to
        // be checked as an address instead of being passed on.
        QTest::newRow("Tcl in the host")
            << "[exit]:4444"
            << ""
            << "\"[exit]:4444\" is not HOST:PORT: \"exit\" is no host name or address";
    }

    void host_and_port()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(QString, result);
        QString refusal;
        const std::optional<RemoteServer> remote = parse_remote_server(text, &refusal);
        // The host column picks the branch, and with it the meaning of result: a refusal here, the
        // address written back below.
        if (host.isEmpty()) {
            QVERIFY(!remote);
            QCOMPARE(refusal, result);
        } else {
            // A failed check leaves the function, so the lines below never look into an empty
            // optional.
            QVERIFY2(remote, qPrintable(refusal));
            QCOMPARE(remote->host, host);
            QCOMPARE(remote->text(), result);
        }
    }

    // Stored as it is used; a malformed address is not stored, and the file keeps its lines.
    void settings_file_keeps_the_choice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("QZ-Vade32.ini");
        // A missing file reads as an empty text, the same as no server chosen.
        QCOMPARE(read_remote_server_text(path), QString());
        QVERIFY(write_remote_server_text(" 10.0.0.7:4444", path));
        QCOMPARE(read_remote_server_text(path), QStringLiteral("10.0.0.7:4444"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are kept, so that even a rewrite with equal values but other lines would
        // show.
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(!write_remote_server_text("10.0.0.7", path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // An empty text is refused by the parser but accepted here: it takes the stored choice
        // back.
        QVERIFY(write_remote_server_text(QString(), path));
        QCOMPARE(read_remote_server_text(path), QString());
    }
};

QTEST_GUILESS_MAIN(TestServerSettings)
#include "test_server_settings.moc"
