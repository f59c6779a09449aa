// The core without any window: a session with the debug-server stand-in as a process of its
// own, and every operation over the real channel, on a healthy chip and under each fault the
// stand-in can act out.
#include "core/checksum_compare_operation.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/option_byte_operations.h"
#include "core/run_control_operation.h"
#include "core/session.h"
#include "memory/flash_image.h"
#include "support/sim_server.h"

#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

using Outcome = OperationResult::Outcome;
// QTest keeps the cells of a table in QVariant, and OptionBytes is a type Qt does not know by
// itself. The declaration lets addColumn and QFETCH carry it in faults_give_their_outcome; it has
// to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(OptionBytes)

namespace {

constexpr int timeout_ms = 30000;
constexpr quint32 flash_base = 0x08000000;

// Byte i is the low byte of i * 7 + seed * 13. The size has no part in it, so a longer pattern
// begins with the shorter one of the same seed; the rows with a grown and a shrunk image rest on
// that. Other seeds give other bytes at the same place: pattern(n, 1) starts with 0x0d, pattern(n,
// 2) with 0x1a.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 13) & 0xff);
    return bytes;
}

// An Intel HEX file of the pieces, each an address and its bytes, in ascending order.
QByteArray hex_image(const QVector<QPair<quint32, QByteArray>> &pieces)
{
    FlashImage image;
    for (const auto &piece : pieces) {
        // The offset is the size of the bytes gathered so far, so the range has to be added before
        // its bytes. Pieces of 3000 and 4 bytes give the offsets 0 and 3000.
        image.ranges.append({piece.first, image.bytes.size(), piece.second.size()});
        image.bytes.append(piece.second);
    }
    return image_text_file(image, ImageTextFormat::IntelHex);
}

// A session of its own with a fresh chip, the faults given in the environment of its server.
class CoreSession {
public:
    // The variables are set before the server starts, since a child process takes over the
    // environment as it stands at its launch. The environment belongs to the whole test process
    // and the command port is fixed, so one CoreSession has to be gone before the next is made.
    explicit CoreSession(const QStringList &faults = {}, const QString &khz = "4000") : speed(khz)
    {
        set("QZSIM_STATE", state.path().toUtf8());
        // A fault is written NAME=value and cut at the first equals sign:
        // QZSIM_STUCK_CELL=0x08000010 sets the variable QZSIM_STUCK_CELL to 0x08000010. A further
        // equals sign would stay in the value.
        for (const QString &fault : faults)
            set(fault.section('=', 0, 0).toLatin1(), fault.section('=', 1).toUtf8());
        QObject::connect(&session, &Session::log_entry,
                         [this](const LogEntry &entry) { log.append(entry.text); });
    }
    ~CoreSession()
    {
        // Ended here and not left to the member's own destructor: log is declared after session
        // and so destroyed before it, while the constructor's lambda still appends to it. The
        // state file and the image folder are also still there while the server shuts down.
        session.end_and_wait();
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
    }

    // Starts the stand-in on the command port; true once the channel greeted.
    bool connect()
    {
        session.start(openocd_launch::own_server_launch(SimServer::program(),
                                                        {QStringLiteral("cmsis-dap"), speed}, 4444),
                      4444);
        // Waits until the start is decided either way, so a refused connection is reported without
        // sitting out the time limit. Having left Starting says nothing about success, which
        // is_connected then tells.
        return QTest::qWaitFor([this] { return session.state() != Session::State::Starting; },
                               timeout_ms) &&
               session.is_connected();
    }
    bool wait_for_idle()
    {
        return QTest::qWaitFor([this] { return session.state() == Session::State::Idle; },
                               timeout_ms);
    }

    // Runs `operation` to its end; `on_progress` sees each step.
    OperationResult run(Operation *operation,
                        const std::function<void(const OperationProgress &)> &on_progress = {})
    {
        OperationResult result{Outcome::Failed, QStringLiteral("no result in time")};
        bool done = false;
        // Connected before session.run, so a result delivered within that call is caught as well.
        // The lambda writes to locals of this method, which stay alive while the wait below turns
        // the event loop.
        QObject::connect(operation, &Operation::finished, [&](const OperationResult &r) {
            result = r;
            done = true;
        });
        // An empty std::function throws when it is called, so it is left unconnected.
        if (on_progress)
            QObject::connect(operation, &Operation::progress, on_progress);
        // The operation goes to the session here, which is why callers pass a plain new and delete
        // nothing. What they want from it besides the result has to be fetched in a handler of
        // finished.
        session.run(operation);
        if (!QTest::qWaitFor([&done] { return done; }, timeout_ms))
            qWarning("%s did not end in time", qPrintable(operation->name()));
        return result;
    }

    // Gives the path of the file in the session's private folder, or a null string when opening or
    // writing falls short. The file is closed as QFile goes out of scope, so the content is
    // complete before the server is given the name.
    QString write_file(const QString &name, const QByteArray &content)
    {
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return file.fileName();
    }

    // The chip's state file: its inode and modification time, which any rewrite changes.
    QString state_stamp() const
    {
        struct stat st {};
        if (::stat(QFile::encodeName(state.path()).constData(), &st) != 0)
            return QStringLiteral("no state file");
        return QStringLiteral("%1 %2.%3")
            .arg(st.st_ino)
            .arg(st.st_mtim.tv_sec)
            .arg(st.st_mtim.tv_nsec);
    }

    // The chip's state file as it stands: option bytes and flash.
    QByteArray state_bytes() const
    {
        QFile file(state.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray read(quint32 address, quint32 size)
    {
        auto *read = new ReadMemoryOperation(address, size);
        QByteArray bytes;
        QObject::connect(read, &Operation::finished, [&bytes, read] { bytes = read->bytes(); });
        run(read);
        return bytes;
    }

    Session session;
    QStringList log;

private:
    void set(const QByteArray &name, const QByteArray &value)
    {
        qputenv(name.constData(), value);
        names.append(name);
    }

    SimStateFile state;
    QTemporaryDir files;
    QString speed;
    QList<QByteArray> names;
};

} // namespace

// The slots share nothing but the process environment and the port. QTest runs initTestCase first
// and skips the rest when it fails; a slot whose name ends in _data fills the table for the slot
// named without it.
class TestCoreOnServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(SimServer::program()).isExecutable(), "the stand-in is not built");
    }

    // One session carries all the steps, and their order matters: what is programmed is then
    // verified and read, and the erase comes last, so that the verify after it fails for want of
    // the image. That failure shows that the erase reached the flash.
    void every_operation_on_a_healthy_chip()
    {
        CoreSession s;
        QVERIFY2(s.connect(), qPrintable(s.log.join('\n')));
        QCOMPARE(s.log.last(), QStringLiteral("Connection successful"));

        const QByteArray image = pattern(3000, 1);
        const QString path = s.write_file("fw.bin", image);
        QList<OperationProgress::Phase> phases;
        qint64 programmed = 0;
        const OperationResult program =
            s.run(new ProgramOperation(path), [&](const OperationProgress &p) {
                // A phase is noted when it differs from the one before, so the many steps within
                // one phase make one entry. A phase that came back later would add a second entry
                // and break the comparison.
                if (phases.isEmpty() || phases.last() != p.phase)
                    phases.append(p.phase);
                // The last event of the phase leaves its byte count here. It has to be 3000, the
                // size of the image, and not the 3072 bytes of the 24 pages of 128 bytes it
                // touches.
                if (p.phase == OperationProgress::Phase::Program)
                    programmed = p.bytes;
            });
        QCOMPARE(program.outcome, Outcome::Succeeded);
        using Phase = OperationProgress::Phase;
        QCOMPARE(phases, (QList<Phase>{Phase::Erase, Phase::Program, Phase::Verify}));
        QCOMPARE(programmed, qint64(image.size()));

        QCOMPARE(s.run(new VerifyOperation(path)).outcome, Outcome::Succeeded);
        auto *read = new ReadMemoryOperation(flash_base, 64);
        QByteArray bytes;
        QObject::connect(read, &Operation::finished, [&] { bytes = read->bytes(); });
        QCOMPARE(s.run(read).outcome, Outcome::Succeeded);
        QCOMPARE(bytes, image.left(64));

        QCOMPARE(s.run(new WriteMemoryOperation({{0x20000010, 0xA5}, {0x20000011, 0x5A}})).outcome,
                 Outcome::Succeeded);
        read = new ReadMemoryOperation(0x20000010, 2);
        QObject::connect(read, &Operation::finished, [&] { bytes = read->bytes(); });
        s.run(read);
        QCOMPARE(bytes, QByteArray("\xA5\x5A"));

        auto *options = new ReadOptionBytesOperation;
        std::optional<OptionBytes> words;
        QObject::connect(options, &Operation::finished, [&] { words = options->words(); });
        QCOMPARE(s.run(options).outcome, Outcome::Succeeded);
        QVERIFY(words == option_bytes_reset);

        // From the second one on, an action asks for the opposite of the state the one before it
        // left, halted or running, so none of those can succeed by doing nothing.
        for (const auto action : {run_control::Action::Halt, run_control::Action::Resume,
                                  run_control::Action::ResetHalt, run_control::Action::ResetRun})
            QCOMPARE(s.run(new RunControlOperation(action)).outcome, Outcome::Succeeded);

        QCOMPARE(s.run(new EraseChipOperation).outcome, Outcome::Succeeded);
        QCOMPARE(s.run(new VerifyOperation(path)).outcome, Outcome::Failed);
        QVERIFY(s.session.is_connected());
    }

    // Skip Unchanged against the stand-in, by sector: whatever the chip held and whatever went
    // wrong, it ends byte for byte as a full Program of the same image leaves it (the state file:
    // flash and option bytes), with the same outcome and message; only the sectors that differ
    // are erased and written, and the erase counts just those.
    void skip_unchanged_ends_as_a_full_program_data()
    {
        QTest::addColumn<QList<QByteArray>>("held"); // images programmed before, in order
        QTest::addColumn<QString>("protection");     // option bytes set after them
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("written"); // sectors; -1: the program fails
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("message"); // how a failure begins

        const QByteArray code = pattern(20 * 1024, 1);
        QByteArray one_byte = code;
        // Inverting the byte guarantees a difference whatever the pattern holds there. 12345 /
        // 1024 is 12, so of the 20 sectors just sector 12 differs.
        one_byte[12345] = char(~one_byte.at(12345));
        const QByteArray small = pattern(8 * 1024, 5);
        QByteArray in_sector_5 = small;
        in_sector_5[5 * 1024 + 7] = char(~in_sector_5.at(5 * 1024 + 7));
        const auto hex = [](const QByteArray &bytes) { return hex_image({{flash_base, bytes}}); };
        // The field lies apart from the code, sectors away; those between keep what they hold.
        const auto numbered = [](const QByteArray &number) {
            // The 3000 bytes take sectors 0 to 2, and 0x2ff0 lies in sector 11 (12272 / 1024),
            // which makes 4 sectors in all.
            return hex_image({{flash_base, pattern(3000, 2)}, {flash_base + 0x2ff0, number}});
        };

        QTest::newRow("one byte changed") << QList<QByteArray>{hex(code)} << "" << QStringList{}
                                          << hex(one_byte) << 1 << 20 << "";
        QTest::newRow("unchanged")
            << QList<QByteArray>{hex(code)} << "" << QStringList{} << hex(code) << 0 << 20 << "";
        // 6000 bytes take 6 sectors. The first two are the same; sector 2 held image bytes up to
        // 3000 and erased ones after them, so it is written along with 3, 4 and 5, which makes 4.
        QTest::newRow("image grown") << QList<QByteArray>{hex(pattern(3000, 2))} << ""
                                     << QStringList{} << hex(pattern(6000, 2)) << 4 << 6 << "";
        // Sectors 3 to 5 lie outside the shorter image and are left alone. Sector 2 still holds
        // old bytes from 3000 on, where a full Program would leave erased ones, so it counts as
        // different and is written.
        QTest::newRow("image shrunk") << QList<QByteArray>{hex(pattern(6000, 2))} << ""
                                      << QStringList{} << hex(pattern(3000, 2)) << 1 << 3 << "";
        // The first image fills the sectors between code and field with bytes that are not blank,
        // so an erase that went too far would show in the state file. Of the 4 sectors just the
        // one with the number differs.
        QTest::newRow("a serial number field")
            << QList<QByteArray>{hex(pattern(16 * 1024, 9)), numbered("0001")} << ""
            << QStringList{} << numbered("0002") << 1 << 4 << "";
        QTest::newRow("every sector changed, a blank chip")
            << QList<QByteArray>{} << "" << QStringList{} << hex(pattern(16 * 1024, 3)) << 16 << 16
            << "";
        // The image is the one already programmed, but the cell keeps sector 0 from matching it.
        // Both ways therefore go on to write and end with the same verify failure.
        QTest::newRow("a stuck cell")
            << QList<QByteArray>{hex(pattern(3000, 4))} << ""
            << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << hex(pattern(3000, 4)) << -1 << 3
            << "verify failed at 0x08000010";
        // The changed byte is in sector 5, yet the message names sector 4. With a protected sector
        // among those that differ, the whole image is handed to the server's program, whose erase
        // meets sector 4 first, just as in a full Program.
        QTest::newRow("a write-protected sector among the changed ones")
            << QList<QByteArray>{hex(small)} << "wrp" << QStringList{} << hex(in_sector_5) << -1
            << 8 << "sector 4 is write-protected";
        QTest::newRow("read protection active")
            << QList<QByteArray>{hex(code)} << "rdp" << QStringList{} << hex(one_byte) << -1 << 20
            << "read protection is active";
    }

    void skip_unchanged_ends_as_a_full_program()
    {
        QFETCH(QList<QByteArray>, held);
        QFETCH(QString, protection);
        QFETCH(QStringList, faults);
        QFETCH(QByteArray, image);
        QFETCH(int, written);
        QFETCH(int, total);
        QFETCH(QString, message);

        struct Ending {
            QByteArray chip;
            OperationResult result;
            std::optional<ProgramOperation::SectorCount> sectors;
            bool skipped = false;
            qint64 erased = 0; // sectors the erase phase counted
        };
        const auto program_on = [&](bool skip_unchanged) {
            Ending ending;
            CoreSession s(faults);
            if (!s.connect())
                return ending;
            // The outcomes are not looked at: in the stuck-cell row the held image itself fails
            // its verify.
            for (int i = 0; i < held.size(); ++i)
                s.run(new ProgramOperation(
                    s.write_file(QStringLiteral("held-%1.hex").arg(i), held.at(i))));
            // Protection comes after the held images, which it would otherwise refuse.
            if (!protection.isEmpty()) {
                OptionByteFields fields = decode_option_bytes(option_bytes_reset);
                if (protection == "rdp")
                    fields.rdp_level = 1;
                else
                    fields.wrp[1] = true; // sectors 4-7
                s.run(new WriteOptionBytesOperation(encode_option_bytes(fields)));
            }
            flash_commands::ProgramOptions options;
            options.preverify = skip_unchanged;
            auto *program = new ProgramOperation(s.write_file("fw.hex", image), options);
            QObject::connect(program, &Operation::finished, [&ending, program] {
                ending.sectors = program->sectors();
                ending.skipped = program->skipped();
            });
            // The total grows when the server announces a further run to erase, so the value of
            // the last event counts. An unchanged image brings no erase event and leaves 0.
            ending.result = s.run(program, [&ending](const OperationProgress &p) {
                if (p.phase == OperationProgress::Phase::Erase)
                    ending.erased = p.total;
            });
            // The state file is read after the server has ended, when the server can no longer
            // change it. The destructor calls end_and_wait a second time, so that call has to bear
            // a session already ended.
            s.session.end_and_wait();
            ending.chip = s.state_bytes();
            return ending;
        };
        const Ending full = program_on(false);
        const Ending by_sector = program_on(true);

        // Two failed connections would leave two empty chips, which compare equal.
        QVERIFY(!full.chip.isEmpty());
        QVERIFY2(by_sector.chip == full.chip, "the chip differs from a full Program's");
        QCOMPARE(by_sector.result.outcome, full.result.outcome);
        QCOMPARE(by_sector.result.message, full.result.message);
        if (written < 0) {
            QCOMPARE(by_sector.result.outcome, Outcome::Failed);
            QVERIFY2(by_sector.result.message.startsWith(message),
                     qPrintable(by_sector.result.message));
            return;
        }
        QCOMPARE(by_sector.result.outcome, Outcome::Succeeded);
        QVERIFY(by_sector.sectors);
        QCOMPARE(by_sector.sectors->written, written);
        QCOMPARE(by_sector.sectors->total, total);
        QCOMPARE(by_sector.skipped, written == 0);
        QCOMPARE(by_sector.erased, qint64(written));
        QCOMPARE(full.erased, qint64(total));
        QVERIFY(!full.sectors);
    }

    // Compare by checksum: each range of the image checked on the chip, flash and SRAM alike,
    // with the core running or halted; read protection makes it fail (the caller then reads).
    void checksum_compare_on_the_chip()
    {
        CoreSession s;
        QVERIFY(s.connect());
        const QByteArray flash = pattern(2048, 6);
        QCOMPARE(s.run(new ProgramOperation(s.write_file("fw.bin", flash))).outcome,
                 Outcome::Succeeded);
        QCOMPARE(s.run(new WriteMemoryOperation({{0x20000100, 0x11}, {0x20000101, 0x22}})).outcome,
                 Outcome::Succeeded);
        FlashImage image;
        image.bytes = flash + QByteArray("\x11\x22");
        // A range is an address, an offset into bytes and a length: the SRAM range takes its 2
        // bytes from offset 2048, right behind the flash part.
        image.ranges = {{flash_base, 0, 2048}, {0x20000100, 2048, 2}};

        // The operation goes once finished: what it found is taken as it ends.
        const auto compare = [&s](const FlashImage &compared, QVector<int> *differing) {
            auto *operation = new ChecksumCompareOperation(compared);
            bool all_match = false;
            QObject::connect(operation, &Operation::finished, [&, operation] {
                all_match = operation->all_match();
                *differing = operation->differing_ranges();
            });
            // False stands for a mismatch as well as for an operation that failed. The list of
            // differing ranges tells the two apart, so the test below checks it too.
            const OperationResult result = s.run(operation);
            return result.outcome == Outcome::Succeeded && all_match;
        };
        QVector<int> differing;
        QVERIFY(compare(image, &differing)); // the core ran after the program: halted first
        QVERIFY(differing.isEmpty());

        // Byte 2049 is the second byte of the SRAM range, 0x22 on the chip, so range 1 is the one
        // to differ. The core is still halted from the compare before.
        image.bytes[2049] = '\x23';
        QVERIFY(!compare(image, &differing));
        QCOMPARE(differing, QVector<int>{1});

        QCOMPARE(s.run(new WriteOptionBytesOperation({0x0155BE00, 0xFF0000FF, 0})).outcome,
                 Outcome::Succeeded);
        const OperationResult refused = s.run(new ChecksumCompareOperation(image));
        QCOMPARE(refused.outcome, Outcome::Failed);
        QCOMPARE(refused.message,
                 QStringLiteral("read protection is active: level 1 → 0 erases the flash"));
    }

    // Handed over together, they run one after the other and each gets its own reply.
    void operations_queue_in_order()
    {
        CoreSession s({"QZSIM_LINK_DELAY=1"}, "200");
        QVERIFY(s.connect());
        const QByteArray image = pattern(4096, 2);
        const QString path = s.write_file("fw.bin", image);
        QCOMPARE(s.run(new ProgramOperation(path)).outcome, Outcome::Succeeded);

        QStringList order;
        auto *verify = new VerifyOperation(path);
        auto *read = new ReadMemoryOperation(flash_base + 100, 16);
        QByteArray bytes;
        QObject::connect(verify, &Operation::finished, [&](const OperationResult &r) {
            order << "verify " + QString::number(int(r.outcome));
        });
        QObject::connect(read, &Operation::finished, [&](const OperationResult &r) {
            order << "read " + QString::number(int(r.outcome));
            bytes = read->bytes();
        });
        // Called on the session itself, as CoreSession::run would wait for the verify to end
        // before the read could be queued.
        s.session.run(verify);
        s.session.run(read);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, timeout_ms);
        QCOMPARE(order, (QStringList{"verify 0", "read 0"}));
        QCOMPARE(bytes, image.mid(100, 16));
    }

    void faults_give_their_outcome_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<OptionBytes>("options"); // written first when not all zero
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");

        // The result's text is what the window's result line and qzvade's last line show.
        const OptionBytes none{};
        // The three words stand in the order FLASH_OPTR, FLASH_SDKR, FLASH_WRPR. Bit 0 of the last
        // covers sector 0, the first one that program and erase touch, so both messages name it.
        const OptionBytes write_protected{0x0155BEAA, 0xFF0000FF, 0x1};
        const OptionBytes read_protected{0x0155BE00, 0xFF0000FF, 0};
        const QString stuck = QStringLiteral("verify failed at 0x08000010: read 0xff, expected "
                                             "0x97"); // the image's byte there: 16 * 7 + 3 * 13
        QTest::newRow("stuck cell, program") << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << none
                                             << "program" << int(Outcome::Failed) << stuck;
        QTest::newRow("stuck cell, verify") << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << none
                                            << "program+verify" << int(Outcome::Failed) << stuck;
        QTest::newRow("write-protected program")
            << QStringList{} << write_protected << "program" << int(Outcome::Failed)
            << "sector 0 is write-protected: clear it in Option Bytes";
        QTest::newRow("write-protected erase")
            << QStringList{} << write_protected << "erase" << int(Outcome::Failed)
            << "sector 0 is write-protected: clear it in Option Bytes";
        QTest::newRow("read-protected read")
            << QStringList{} << read_protected << "read" << int(Outcome::Failed)
            << "read protection is active: level 1 → 0 erases the flash";
        QTest::newRow("read-protected verify")
            << QStringList{} << read_protected << "verify" << int(Outcome::Failed)
            << "read protection is active: level 1 → 0 erases the flash";
        QTest::newRow("write to flash") << QStringList{} << none << "write" << int(Outcome::Failed)
                                        << "0x08000000 is flash, which memory writes cannot "
                                           "change: use Program";
        QTest::newRow("refused option write")
            << QStringList{"QZSIM_REFUSE_OPTIONS_WRITE=1"} << none << "options"
            << int(Outcome::Failed) << "options_write error";
        // The halt goes through; the probe is gone when the compare begins.
        QTest::newRow("probe lost mid-operation")
            << QStringList{"QZSIM_PROBE_LOST_AFTER=1"} << none << "verify"
            << int(Outcome::ConnectionLost)
            << "the probe stopped answering: check its USB cable, then connect again";
    }

    void faults_give_their_outcome()
    {
        QFETCH(QStringList, faults);
        QFETCH(OptionBytes, options);
        QFETCH(QString, operation);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        CoreSession s(faults);
        QVERIFY(s.connect());
        const QString path = s.write_file("fw.bin", pattern(300, 3));
        if (options != OptionBytes{})
            QCOMPARE(s.run(new WriteOptionBytesOperation(options)).outcome, Outcome::Succeeded);

        // The last branch takes whatever name the others do not know, in this table "options", so
        // a misspelt name in a new row would write option bytes.
        Operation *op = nullptr;
        if (operation == "program")
            op = new ProgramOperation(path);
        else if (operation == "program+verify") {
            // With verify left on, the program would already fail on the stuck cell, and the
            // separate verify would not be what is tested.
            flash_commands::ProgramOptions unverified;
            unverified.verify = false;
            QCOMPARE(s.run(new ProgramOperation(path, unverified)).outcome, Outcome::Succeeded);
            op = new VerifyOperation(path);
        } else if (operation == "verify")
            op = new VerifyOperation(path);
        else if (operation == "erase")
            op = new EraseChipOperation;
        else if (operation == "read")
            op = new ReadMemoryOperation(flash_base, 16);
        else if (operation == "write")
            op = new WriteMemoryOperation({{flash_base, 0x12}});
        else
            op = new WriteOptionBytesOperation(option_bytes_reset);
        const OperationResult result = s.run(op);
        QCOMPARE(int(result.outcome), outcome);
        if (operation == "options") // no known cause: the server's own words
            QVERIFY2(result.message.contains(message), qPrintable(result.message));
        else
            QCOMPARE(result.message, message);
        // Never the informational line, never the bank's start offset.
        QVERIFY(!result.message.contains("attempting binary compare"));
        QVERIFY(!result.message.contains("starting at"));
        // A lost connection ends the session along with the operation. The other failures are the
        // chip's or the server's answer, and the session has to stay connected after them.
        if (outcome == int(Outcome::ConnectionLost)) {
            QVERIFY(s.wait_for_idle());
            QCOMPARE(s.log.last(), QStringLiteral("device connection interrupted"));
        } else {
            QVERIFY(s.session.is_connected());
        }
    }

    // Killed while the driver writes: the operation in flight and the one queued behind it
    // both end as connection lost, and so does the session.
    void server_killed_mid_program_loses_the_connection()
    {
        CoreSession s({"QZSIM_LINK_DELAY=1"}, "100"); // 8 KiB take about a second to write
        QVERIFY(s.connect());
        const qint64 server = s.session.server_pid();
        // kill with 0 or a negative number signals whole groups of processes, so a missing pid has
        // to stop the test here.
        QVERIFY(server > 0);
        auto *after = new ReadMemoryOperation(flash_base, 16);
        OperationResult after_result{Outcome::Succeeded, QStringLiteral("no result")};
        QObject::connect(after, &Operation::finished,
                         [&](const OperationResult &r) { after_result = r; });
        bool killed = false;
        const OperationResult result =
            s.run(new ProgramOperation(s.write_file("fw.bin", pattern(8192, 4))),
                  [&](const OperationProgress &p) {
                      // Waits for the first page written, so the server dies with the flash half
                      // done and not before the work began. The flag keeps later events from
                      // queueing the read again or signalling a pid that is gone.
                      if (killed || p.phase != OperationProgress::Phase::Program || p.done == 0)
                          return;
                      s.session.run(after);
                      ::kill(pid_t(server), SIGKILL);
                      killed = true;
                  });
        QVERIFY(killed);
        QCOMPARE(result.outcome, Outcome::ConnectionLost);
        QTRY_COMPARE_WITH_TIMEOUT(after_result.outcome, Outcome::ConnectionLost, timeout_ms);
        QVERIFY(s.wait_for_idle());
        QCOMPARE(s.log.last(), QStringLiteral("device connection interrupted"));
    }

    void no_connection_without_probe_or_target_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("server_error");

        QTest::newRow("no probe") << "QZSIM_NO_PROBE=1"
                                  << "[ERROR]CMSIS-DAP device not found"
                                  << "unable to find a matching CMSIS-DAP device";
        QTest::newRow("silent target") << "QZSIM_SILENT_TARGET=1"
                                       << "[ERROR]error connecting DP"
                                       << "Error connecting DP: cannot read IDR";
    }

    void no_connection_without_probe_or_target()
    {
        QFETCH(QString, fault);
        QFETCH(QString, entry);
        QFETCH(QString, server_error);
        CoreSession s({fault});
        QVERIFY(!s.connect());
        QVERIFY(s.wait_for_idle());
        QVERIFY2(s.log.contains(entry), qPrintable(s.log.join('\n')));
        QVERIFY2(s.session.server_errors().contains(server_error),
                 qPrintable(s.session.server_errors().join('\n')));
        // An operation handed to a session without a connection still ends with a result, so a
        // caller waiting for finished does not hang.
        const OperationResult result = s.run(new EraseChipOperation);
        QCOMPARE(result.outcome, Outcome::ConnectionLost);
    }
};

QTEST_GUILESS_MAIN(TestCoreOnServer)
#include "test_core_on_server.moc"
