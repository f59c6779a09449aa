// Automatic mode in the core against the stand-in, with boards put into and taken out of the
// socket by the test (QZSIM_BOARD): a line of boards with serial numbers and one weak cell, read
// protection written after verify, and a board pulled out in the middle of programming.
#include "core/auto_run.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "record/production_record.h"
#include "record/record_database.h"
#include "support/sim_server.h"

#include <QSaveFile>
#include <QtTest>

#include <memory>

namespace {

constexpr int timeout_ms = 30000;
constexpr quint32 serial_address = 0x0800FC00;

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xff);
    return bytes;
}

// A station: one probe's server with a socket the test fills and empties, the production
// record in a folder of its own, and what the automatic run reported.
class Station {
public:
    explicit Station(const QStringList &faults = {}, const QString &khz = QStringLiteral("4000"))
        : speed(khz)
    {
        set("QZSIM_BOARD", dir.filePath("board"));
        set("QZSIM_STATE", dir.filePath("plain.state"));
        for (const QString &fault : faults)
            set(fault.section('=', 0, 0), fault.section('=', 1));
        QFile image(dir.filePath("fw.bin"));
        image.open(QIODevice::WriteOnly);
        image.write(pattern(2048));
        image.close();
        production = std::make_unique<record::ProductionRecord>(
            record::Config{dir.filePath("record.sqlite"), QStringLiteral("station 1")});
        settings.image_path = dir.filePath("fw.bin");
        settings.record = production.get();
        settings.poll_ms = 100;
    }
    ~Station()
    {
        run.reset();
        session.end_and_wait();
        for (const QString &name : names)
            qunsetenv(name.toLatin1().constData());
    }

    bool add_scheme()
    {
        QString error;
        record::SerialScheme scheme;
        scheme.name = QStringLiteral("board");
        scheme.address = serial_address;
        scheme.start = 1000;
        record::Database *db = production->primary(&error);
        return db && db->add_scheme(scheme, &error);
    }

    void start()
    {
        const QString khz = speed;
        run = std::make_unique<AutoRun>(session, settings, [khz](Session &s) {
            return s.start(openocd_launch::own_server_launch(
                               SimServer::program(), {QStringLiteral("cmsis-dap"), khz}, 4444),
                           4444);
        });
        QObject::connect(run.get(), &AutoRun::state_changed,
                         [this](AutoRun::State state) { states.append(state); });
        QObject::connect(run.get(), &AutoRun::progress,
                         [this](int percent) { last_percent = percent; });
        QObject::connect(run.get(), &AutoRun::board_finished,
                         [this](const AutoBoardResult &board) { results.append(board); });
        QObject::connect(run.get(), &AutoRun::log_entry,
                         [this](const LogEntry &entry) { log.append(entry.text); });
        QObject::connect(run.get(), &AutoRun::finished,
                         [this](AutoRun::Ending how, const QString &) { ending = how; });
        run->start();
    }

    // Board `number` into the socket: its chip keeps its state in a file of its own.
    void insert(int number, const QString &more = QString())
    {
        QSaveFile file(dir.filePath("board"));
        file.open(QIODevice::WriteOnly);
        file.write(board_state(number).toUtf8() + "\n" + more.toUtf8());
        file.commit();
    }
    void remove() { QFile::remove(dir.filePath("board")); }
    QString board_state(int number) const
    {
        return dir.filePath(QStringLiteral("board%1.state").arg(number));
    }

    bool wait_for(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, timeout_ms);
    }
    bool wait_for_results(int count)
    {
        return wait_for([this, count] { return results.size() >= count; });
    }
    bool wait_for_state(AutoRun::State state)
    {
        return wait_for([this, state] { return run->state() == state; });
    }

    // Runs an operation of the test's own on the station's session.
    OperationResult run_now(Operation *operation)
    {
        OperationResult result{OperationResult::Outcome::Failed, QStringLiteral("no result")};
        bool done = false;
        QObject::connect(operation, &Operation::finished, [&](const OperationResult &r) {
            result = r;
            done = true;
        });
        session.run(operation);
        if (!QTest::qWaitFor([&done] { return done; }, timeout_ms))
            return {OperationResult::Outcome::Failed, QStringLiteral("no result in time")};
        return result;
    }
    // The serial number field of the chip in the socket, as a little-endian number.
    std::optional<quint32> serial_in_chip()
    {
        auto *read = new ReadMemoryOperation(serial_address, 4);
        QByteArray bytes;
        QObject::connect(read, &Operation::finished, [&bytes, read] { bytes = read->bytes(); });
        if (run_now(read).outcome != OperationResult::Outcome::Succeeded || bytes.size() != 4)
            return std::nullopt;
        return quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 |
               quint32(quint8(bytes[2])) << 16 | quint32(quint8(bytes[3])) << 24;
    }

    QVector<record::Entry> record_entries()
    {
        QString error;
        record::Database *db = production->primary(&error);
        return db ? db->entries({}, &error).value_or(QVector<record::Entry>())
                  : QVector<record::Entry>();
    }

    QTemporaryDir dir;
    QString speed;
    Session session;
    std::unique_ptr<record::ProductionRecord> production;
    AutoRunSettings settings;
    std::unique_ptr<AutoRun> run;
    QVector<AutoRun::State> states;
    QVector<AutoBoardResult> results;
    QStringList log;
    int last_percent = -1;
    std::optional<AutoRun::Ending> ending;

private:
    void set(const QString &name, const QString &value)
    {
        names.append(name);
        qputenv(name.toLatin1().constData(), value.toUtf8());
    }
    QStringList names;
};

} // namespace

class TestAutoRun : public QObject {
    Q_OBJECT

private slots:
    // Five boards, the third with a weak cell; the socket is empty when the station starts.
    void a_line_of_boards()
    {
        Station station;
        QVERIFY(station.dir.isValid());
        QVERIFY(station.add_scheme());
        station.settings.serial_scheme = QStringLiteral("board");
        station.settings.count = 5;
        station.start();
        QVERIFY(station.wait_for_state(AutoRun::State::WaitingForBoard));
        QTest::qWait(600); // the server starts again and again until a board comes
        QVERIFY(station.results.isEmpty());

        for (int number = 1; number <= 5; ++number) {
            station.insert(number,
                           number == 3 ? QStringLiteral("QZSIM_STUCK_CELL=0x08000010\n") : "");
            QVERIFY2(station.wait_for_results(number), qPrintable(station.log.join('\n')));
            const AutoBoardResult &board = station.results.at(number - 1);
            QCOMPARE(board.number, number);
            QCOMPARE(board.serial_number, QString::number(999 + number));
            if (number == 3) {
                QVERIFY(!board.passed);
                // The core's one text, as qzvade program says it.
                QCOMPARE(board.reason,
                         QStringLiteral("verify failed at 0x08000010: read 0xff, expected 0x73"));
                QVERIFY(!board.removed);
                QTest::qWait(500); // a failed board is not tried again while it stays
                QCOMPARE(station.results.size(), 3);
            } else {
                QVERIFY2(board.passed, qPrintable(board.reason));
                // Its own number, read back from its chip while it is still in the socket.
                QCOMPARE(station.serial_in_chip(), std::optional<quint32>(999 + number));
                auto *verify = new VerifyOperation(station.settings.image_path);
                QCOMPARE(station.run_now(verify).outcome, OperationResult::Outcome::Succeeded);
            }
            if (number < 5) {
                QVERIFY(station.wait_for_state(AutoRun::State::RemoveBoard));
                QCOMPARE(station.run->state_text(),
                         number == 3 ? "FAIL: " + board.reason : QStringLiteral("PASS"));
                station.remove();
                QVERIFY(station.wait_for_state(AutoRun::State::WaitingForBoard));
            }
        }
        QVERIFY(station.wait_for([&station] { return station.ending.has_value(); }));
        QCOMPARE(*station.ending, AutoRun::Ending::Completed);
        QCOMPARE(station.run->passed(), 4);
        QCOMPARE(station.run->failed(), 1);
        QVERIFY(station.session.is_connected()); // one server for the whole line

        // Waiting and removal were polled quietly: no silent-target lines in the log.
        QVERIFY2(station.log.filter("error connecting DP").isEmpty(),
                 qPrintable(station.log.join('\n')));

        const QVector<record::Entry> entries = station.record_entries();
        QCOMPARE(entries.size(), 5);
        for (const record::Entry &entry : entries) {
            const int number = entry.serial_number.toInt() - 999;
            QCOMPARE(entry.result,
                     number == 3 ? record::Result::Failed : record::Result::Succeeded);
            QCOMPARE(entry.operation, QStringLiteral("program"));
        }
    }

    // Read protection after a good verify: the chip resets with its new options, the loop
    // reads them back, shows PASS, and goes on to the next board.
    void read_protection_after_verify()
    {
        Station station;
        station.settings.count = 2;
        station.settings.options_after = [](const OptionBytes &chip) {
            return OptionBytes{chip.optr & ~0xFFu, chip.sdkr, chip.wrpr};
        };
        station.insert(1);
        station.start();
        QVERIFY(station.wait_for_results(1));
        QVERIFY2(station.results.at(0).passed, qPrintable(station.results.at(0).reason));
        QVERIFY(station.states.contains(AutoRun::State::WritingOptions));
        QVERIFY(station.wait_for_state(AutoRun::State::RemoveBoard));
        // Held in the socket, protected: the debugger may no longer read its flash.
        QVERIFY(!station.serial_in_chip());
        QTest::qWait(400); // polls go on and still find it there
        QCOMPARE(station.run->state(), AutoRun::State::RemoveBoard);

        station.remove();
        QVERIFY(station.wait_for_state(AutoRun::State::WaitingForBoard));
        station.insert(2);
        QVERIFY(station.wait_for_results(2));
        QVERIFY2(station.results.at(1).passed, qPrintable(station.results.at(1).reason));
        QVERIFY(station.wait_for([&station] { return station.ending.has_value(); }));
        QCOMPARE(station.run->passed(), 2);
    }

    // Skip Unchanged: a board that holds the image already passes with nothing written, and is
    // on record as skipped, its sectors counted. A board whose option write is refused fails with
    // the server's words.
    void unchanged_board_and_refused_options()
    {
        {
            Station station;
            station.settings.count = 2;
            station.settings.program.preverify = true;
            station.insert(1);
            station.start();
            QVERIFY(station.wait_for_results(1));
            QVERIFY(station.results.at(0).passed);
            QVERIFY(!station.results.at(0).skipped);
            QVERIFY(station.wait_for_state(AutoRun::State::RemoveBoard));
            station.remove();
            QVERIFY(station.wait_for_state(AutoRun::State::WaitingForBoard));
            station.insert(1); // the same chip again: it holds the image
            QVERIFY(station.wait_for_results(2));
            QVERIFY(station.results.at(1).passed);
            QVERIFY(station.results.at(1).skipped);
            QCOMPARE(station.record_entries().value(0).result, record::Result::Skipped);
            // The record counts the sectors: all of them written on the blank chip, none after.
            const record::Entry blank = station.record_entries().value(1);
            QVERIFY(blank.sectors_written > 0);
            QCOMPARE(blank.sectors_skipped, 0);
            QCOMPARE(station.record_entries().value(0).sectors_written, 0);
            QCOMPARE(station.record_entries().value(0).sectors_skipped, blank.sectors_written);
        }

        Station refusing({QStringLiteral("QZSIM_REFUSE_OPTIONS_WRITE=1")});
        refusing.settings.options_after = [](const OptionBytes &chip) { return chip; };
        refusing.insert(1);
        refusing.start();
        QVERIFY(refusing.wait_for_results(1));
        QVERIFY(!refusing.results.at(0).passed);
        QVERIFY2(refusing.results.at(0).reason.contains("options_write error"),
                 qPrintable(refusing.results.at(0).reason));
        QVERIFY(refusing.wait_for_state(AutoRun::State::RemoveBoard));
    }

    // A board pulled out while it is written fails as "board removed", on record too; the
    // next board passes.
    void board_removed_in_the_middle()
    {
        Station station({QStringLiteral("QZSIM_LINK_DELAY=1")}, QStringLiteral("200"));
        QFile image(station.settings.image_path);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(pattern(16 * 1024));
        image.close();
        station.settings.count = 2;
        station.insert(1);
        station.start();
        QVERIFY(station.wait_for([&station] { return station.last_percent >= 30; }));
        station.remove();
        QVERIFY(station.wait_for_results(1));
        QVERIFY(!station.results.at(0).passed);
        QVERIFY(station.results.at(0).removed);
        QCOMPARE(station.results.at(0).reason, QStringLiteral("board removed"));
        QCOMPARE(station.run->state(), AutoRun::State::WaitingForBoard);

        station.insert(2);
        QVERIFY(station.wait_for_results(2));
        QVERIFY2(station.results.at(1).passed, qPrintable(station.results.at(1).reason));
        const QVector<record::Entry> entries = station.record_entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1).result, record::Result::Failed); // newest first
        QCOMPARE(entries.at(1).failure, QStringLiteral("board removed"));
        QCOMPARE(entries.at(0).result, record::Result::Succeeded);
    }
};

QTEST_GUILESS_MAIN(TestAutoRun)
#include "test_auto_run.moc"
