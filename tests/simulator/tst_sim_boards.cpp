// Boards coming and going in the stand-in's socket (QZSIM_BOARD): an empty socket at the start
// is a silent target; a board taken away makes every command that touches the target fail as a
// silent target does and the background poll report it, backing off; a board put in is found
// by the next command, with the chip its board file names, and is no other board's.
#include "sim_client.h"
#include "support/sim_server.h"

#include <QSaveFile>
#include <QtTest>

namespace {

void insert(const QString &socket, const QByteArray &contents)
{
    QSaveFile file(socket);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    file.commit();
}

} // namespace

class TestSimBoards : public QObject {
    Q_OBJECT

private slots:
    void empty_socket_at_start()
    {
        QTemporaryDir dir;
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_BOARD", dir.filePath("socket")}});
        QVERIFY(!server.start(5000));
        QVERIFY(server.waitForExit());
        QCOMPARE(server.exitCode(), 1);
        QVERIFY2(server.console().endsWith("Error: Error connecting DP: cannot read IDR\n\n\n"),
                 qPrintable(server.console()));
    }

    void boards_come_and_go()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath("socket");
        insert(socket, dir.filePath("one.state").toUtf8());
        SimServer server(SimServer::cmsisDapArgs(), {{"QZSIM_BOARD", socket}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        // Board one gets a mark in SRAM and in its state file's flash (through an option write).
        QVERIFY(!c.run("mwb 0x20000000 0x5a\r\n").contains("Failed"));
        QVERIFY(c.run("qz32f030 options_write 0 FLASH_OPTR=0x0155BEAB,FLASH_SDKR=0xFF0000FF,"
                      "FLASH_WRPR=0x00000000\r\n")
                    .contains("options_write ok"));

        QFile::remove(socket);
        const QByteArray gone = c.run("mdb 0x20000000 1\r\n");
        QVERIFY2(gone.contains("Error connecting DP: cannot read IDR\r\n"), gone);
        QVERIFY(!gone.contains("0x20000000: "));
        QVERIFY(c.run("halt\r\n").contains("Error connecting DP: cannot read IDR\r\n"));
        // The background poll, backing off as upstream's: 100 ms, then 300 ms, ...
        QVERIFY(server.waitForConsole("Examination failed, GDB will be halted. Polling again in "
                                      "300ms"));
        QVERIFY(server.console().contains("Polling target qz32f030.cpu failed, trying to "
                                          "reexamine\nError: Error connecting DP: cannot read "
                                          "IDR\nExamination failed, GDB will be halted. Polling "
                                          "again in 100ms\n"));

        // Another board, factory-fresh: the next command finds it, SRAM and options its own.
        insert(socket, "");
        const QByteArray fresh = c.run("mdb 0x20000000 1\r\n");
        QVERIFY2(fresh.contains("SWD DPIDR 0x0bc11477\r\n"), fresh);
        QVERIFY2(fresh.contains("0x20000000: 00 "), fresh);
        QVERIFY(c.run("qz32f030 options_read 0\r\n").contains("FLASH_OPTR=0x0155BEAA"));

        // Board one again: its state file brings back its options.
        QFile::remove(socket);
        insert(socket, dir.filePath("one.state").toUtf8());
        QVERIFY(c.run("qz32f030 options_read 0\r\n").contains("FLASH_OPTR=0x0155BEAB"));
    }

    // A board taken away while it is written keeps what reached it; the write fails.
    void taken_away_while_written()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath("socket");
        insert(socket, dir.filePath("one.state").toUtf8());
        QFile image(dir.filePath("big.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(16 * 1024, '\x42'));
        image.close();
        SimServer server(SimServer::cmsisDapArgs(),
                         {{"QZSIM_BOARD", socket}, {"QZSIM_LINK_DELAY", "1"}});
        QVERIFY2(server.start(), qPrintable(server.console()));
        TelnetClient c;
        QVERIFY(c.open());
        c.read_prompts();
        c.socket.write(("program \"" + image.fileName() + "\" 0x08000000 verify\r\n").toUtf8());
        c.socket.flush();
        QVERIFY2(server.waitForConsole("qz32f030_write page_index=10 end"),
                 qPrintable(server.console()));
        QFile::remove(socket);
        // The background poll's lines may follow the prompt: read until the failure is in.
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        while (!reply.contains("** Programming Failed **") && clock.elapsed() < 20000) {
            c.socket.waitForReadyRead(100);
            reply += c.socket.readAll();
        }
        QVERIFY2(reply.contains("error writing to flash at address 0x08000000 at offset"), reply);
        QVERIFY2(reply.contains("** Programming Failed **"), reply);
    }
};

QTEST_GUILESS_MAIN(TestSimBoards)
#include "tst_sim_boards.moc"
