// The operations without a channel: the server's replies fed in as the channel would hand
// them over, the progress events and the result that come out.
#include "core/checksum_compare_operation.h"
#include "core/failure_text.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/operation_rules.h"
#include "core/option_byte_operations.h"
#include "core/run_control_operation.h"
#include "server/server_dialect.h"

#include <QtTest>

#include <functional>
#include <memory>

using Phase = OperationProgress::Phase;
using Outcome = OperationResult::Outcome;

namespace {

// Text the server sent, as the channel passes it on when the line stands for no event of another
// kind.
ChannelEvent line(const QString &text)
{
    return {ChannelEvent::Receive, text};
}

// Text that carries the progress_text mark. program_reports_each_phase_and_succeeds checks that it
// stays out of reply_lines, so that it cannot be taken for the server's own words.
ChannelEvent made_up(const QString &text)
{
    ChannelEvent event{ChannelEvent::Receive, text};
    event.progress_text = true;
    return event;
}

// The event's number is the last sector, and first is set apart; both are included. erase_start(0,
// 1) announces two sectors, erase_start(4, 4) one.
ChannelEvent erase_start(int first, int last)
{
    ChannelEvent event{ChannelEvent::EraseStart, QString(), last};
    event.first = first;
    return event;
}

// The number is the index of the last page, hence pages - 1, and the length comes in words of 4
// bytes: write_start(4, 100, 75) announces 300 bytes in pages 0 to 3, from offset 100 on.
ChannelEvent write_start(int pages, qint64 offset, qint64 words)
{
    ChannelEvent event{ChannelEvent::WriteStart, QString(), pages - 1};
    event.offset = offset;
    event.words = words;
    return event;
}

// Sectors are numbered from the start of the flash, pages from the one the write begins in: the 8
// pages written at offset 1024 further down are 0 to 7.
ChannelEvent numbered(ChannelEvent::Kind kind, int number)
{
    return {kind, QString(), number};
}

// One progress event as a line to compare, such as "erase progressed 1/2 1024B": phase, step,
// units done of the total, bytes. The two tables are indexed by the enum values, so their order
// has to follow the enums, and a new phase or step needs its name here before an event of it
// arrives.
QString describe(const OperationProgress &p)
{
    static const char *const names[] = {"erase", "program", "verify", "read", "write", "compare"};
    static const char *const steps[] = {"started", "progressed", "finished", "failed"};
    return QStringLiteral("%1 %2 %3/%4 %5B")
        .arg(names[int(p.phase)])
        .arg(steps[int(p.step)])
        .arg(p.done)
        .arg(p.total)
        .arg(p.bytes);
}

// Sends every command of `operation`, feeding `replies` (one list per command) as they come,
// and unless told otherwise ends it with its own verdict as the session does.
struct Run {
    QStringList commands;
    QStringList progress;
    // The verdict as conclude gives it, with the server's own words. The text for the user comes
    // about in finish and is read from the operation's result, as failures_end_with_one_text does.
    OperationResult result;
};

// With Own, run calls finish with the verdict it got. With Left, the test calls finish itself and
// may replace the result first, as a lost connection needs.
enum class Ending { Own, Left };

// Plays the session's part. The operation is asked for a command, is given the events of the reply
// and is told that the command is done. It may choose its next command by what it heard, so the
// replies have to be listed in the order the commands will come. An empty command means that none
// is left, and conclude then gives the verdict.
Run run(Operation &operation, const QList<QList<ChannelEvent>> &replies,
        Ending ending = Ending::Own)
{
    Run done;
    QObject::connect(&operation, &Operation::progress,
                     [&done](const OperationProgress &p) { done.progress.append(describe(p)); });
    for (int i = 0;; ++i) {
        const QString command = operation.next_command();
        if (command.isEmpty())
            break;
        done.commands.append(command);
        // value(i) gives an empty list past the end, so a command without an entry counts as
        // answered by silence, and a row may leave out trailing replies that say nothing.
        for (const ChannelEvent &event : replies.value(i))
            operation.take_event(event);
        operation.command_done();
    }
    done.result = operation.conclude();
    if (ending == Ending::Own)
        operation.finish(done.result);
    return done;
}

// One whole program as the server tells it, with a made-up line among the real ones. The write
// covers bytes 100 to 399, so of page 0 it takes 28 bytes and of page 3 just 16.
const QList<ChannelEvent> programmed_and_verified = {
    line("[qz32f030.cpu] halted due to debug-request, current mode: Thread "),
    line("** Programming Started **"),
    erase_start(0, 1),
    made_up("erase start"),
    numbered(ChannelEvent::EraseSector, 0),
    numbered(ChannelEvent::EraseSector, 1),
    ChannelEvent{ChannelEvent::EraseEnd, QString()},
    // 300 bytes from offset 100: pages 0 to 3, the first one entered part-way.
    write_start(4, 100, 75),
    numbered(ChannelEvent::WritePage, 0),
    numbered(ChannelEvent::WritePage, 1),
    numbered(ChannelEvent::WritePage, 2),
    numbered(ChannelEvent::WritePage, 3),
    ChannelEvent{ChannelEvent::WriteEnd, QString()},
    line("** Programming Finished **"),
    line("** Verify Started **"),
    line("** Verified OK **"),
    line("** Resetting Target **"),
    line(" 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       running"),
};

} // namespace

// No slot starts a server or waits for one: signals arrive as direct calls while run works the
// operation, so the progress made up to then is complete when run returns.
class TestOperations : public QObject {
    Q_OBJECT

private slots:
    void program_reports_each_phase_and_succeeds()
    {
        ProgramOperation program(QStringLiteral("/fw/a.bin"));
        const Run done = run(program, {programmed_and_verified});
        // One command carries two lines: the program, and targets, whose table shows the core's
        // state after the reset. A .bin file holds no address of its own, so the command has to
        // name one.
        QCOMPARE(done.commands,
                 QStringList{"program \"/fw/a.bin\" 0x08000000 verify reset\r\ntargets\r\n"});
        // The step that completes a count is the finished one, and the EraseEnd or WriteEnd after
        // it adds nothing. The bytes follow each page's real share: 128 - 100 = 28, then 28 + 128
        // = 156, 284, and 300 with the last 16. The verify has no steps in between, as its lines
        // tell just a start and an end.
        QCOMPARE(done.progress,
                 (QStringList{"erase started 0/2 0B", "erase progressed 1/2 1024B",
                              "erase finished 2/2 2048B", "program started 0/4 0B",
                              "program progressed 1/4 28B", "program progressed 2/4 156B",
                              "program progressed 3/4 284B", "program finished 4/4 300B",
                              "verify started 0/300 0B", "verify finished 300/300 300B"}));
        QCOMPARE(done.result.outcome, Outcome::Succeeded);
        QVERIFY(!program.reply_lines().contains("erase start"));
    }

    // Each phase a front end draws opens once and closes once, finished or failed, whatever
    // order the driver's lines come in.
    void phases_start_and_end_in_order_data()
    {
        using Kind = ChannelEvent;
        const ChannelEvent erase_end{Kind::EraseEnd, QString()};
        const ChannelEvent write_end{Kind::WriteEnd, QString()};
        QTest::addColumn<QList<ChannelEvent>>("reply");
        // Counts run on across the runs of one operation. In the first row the second erase starts
        // at 1/2 with the 1024 bytes of the first, not at 0/1, and the second write at 1/2 with
        // 128 bytes, so what a front end shows as done does not fall back to nothing.
        QTest::addColumn<QStringList>("events");

        // The server erases and writes each run of an image with gaps in turn.
        QTest::newRow("two runs")
            << QList<ChannelEvent>{erase_start(0, 0),     numbered(Kind::EraseSector, 0), erase_end,
                                   write_start(1, 0, 32), numbered(Kind::WritePage, 0),   write_end,
                                   erase_start(4, 4),     numbered(Kind::EraseSector, 4), erase_end,
                                   write_start(1, 0, 32), numbered(Kind::WritePage, 0),   write_end}
            << QStringList{"erase started 0/1 0B",     "erase finished 1/1 1024B",
                           "program started 0/1 0B",   "program finished 1/1 128B",
                           "erase started 1/2 1024B",  "erase finished 2/2 2048B",
                           "program started 1/2 128B", "program finished 2/2 256B"};
        // The end of the erase vouches for the whole range: sectors 1 to 3 sent no line, yet the
        // phase closes at 4/4 with 4 * 1024 bytes.
        QTest::newRow("sector lines left out")
            << QList<ChannelEvent>{erase_start(0, 3), numbered(Kind::EraseSector, 0), erase_end}
            << QStringList{"erase started 0/4 0B", "erase progressed 1/4 1024B",
                           "erase finished 4/4 4096B"};
        // No WriteEnd comes, so the phase is still open when the reply is over. It has to be
        // closed as failed, with the 2 pages that were reported and not the 4 announced.
        QTest::newRow("cut off while writing")
            << QList<ChannelEvent>{write_start(4, 0, 128), numbered(Kind::WritePage, 0),
                                   numbered(Kind::WritePage, 1)}
            << QStringList{"program started 0/4 0B", "program progressed 1/4 128B",
                           "program progressed 2/4 256B", "program failed 2/4 256B"};
        // The write closes the erase that is still open, and as failed, since just 1 of its 2
        // sectors was reported and no end came. The failed step of the erase has to come before
        // the started step of the program.
        QTest::newRow("write begun before its erase ended")
            << QList<ChannelEvent>{erase_start(0, 1), numbered(Kind::EraseSector, 0),
                                   write_start(1, 0, 32), numbered(Kind::WritePage, 0)}
            << QStringList{"erase started 0/2 0B", "erase progressed 1/2 1024B",
                           "erase failed 1/2 1024B", "program started 0/1 0B",
                           "program finished 1/1 128B"};
    }

    void phases_start_and_end_in_order()
    {
        QFETCH(QList<ChannelEvent>, reply);
        QFETCH(QStringList, events);
        // The verdict is not looked at, since these replies lack the lines that tell it.
        ProgramOperation program(QStringLiteral("/fw/a.hex"));
        QCOMPARE(run(program, {reply}).progress, events);
    }

    void program_options_shape_the_command_and_the_verdict()
    {
        flash_commands::ProgramOptions options;
        options.address = 0x08004000;
        options.verify = false;
        options.reset = false;
        ProgramOperation program(QStringLiteral("/fw/a.bin"), options);
        // With verify and reset off, both words drop out of the command, and the verdict no longer
        // waits for "** Verified OK **": the finished line is enough.
        const Run done =
            run(program, {{line("** Programming Started **"), line("** Programming Finished **")}});
        QCOMPARE(done.commands, QStringList{"program \"/fw/a.bin\" 0x08004000\r\ntargets\r\n"});
        QCOMPARE(done.result.outcome, Outcome::Succeeded);

        // Without verify asked for, a program that did not finish writing still fails.
        ProgramOperation unfinished(QStringLiteral("/fw/a.hex"), options);
        QCOMPARE(run(unfinished, {{line("** Programming Started **")}}).result.outcome,
                 Outcome::Failed);
    }

    // Skip Unchanged, command by command: the chip's checksums of the image's sectors (as a full
    // Program leaves them), then of the parts that differ; the option bytes before anything is
    // erased; then only the differing sectors erased, written and verified. Where it cannot
    // decide, the server's program writes the whole image, without a pre-verify. The files
    // the commands name are its own, in a private folder: shown here as FILE.
    void skip_unchanged_data()
    {
        QTest::addColumn<QList<QList<ChannelEvent>>>("replies"); // one list per command
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("written"); // sectors of the 3; -1: none counted

        const QList<ChannelEvent> halted{
            line("[qz32f030.cpu] halted due to debug-request, current mode: Thread ")};
        const QList<ChannelEvent> matches{line("verified 1024 bytes in 0.010000s (100 KiB/s)")};
        const QList<ChannelEvent> differs{line("checksum mismatch")};
        // The answer is fed in twice, as a plain line and as an OptionsRead event whose text has
        // lost the command's name in front.
        const auto options_read = [](const QString &wrpr) {
            const QString words = "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=" + wrpr;
            return QList<ChannelEvent>{line("options_read " + words),
                                       ChannelEvent{ChannelEvent::OptionsRead, words}};
        };
        const QList<ChannelEvent> erased{
            erase_start(1, 1), numbered(ChannelEvent::EraseSector, 1),
            ChannelEvent{ChannelEvent::EraseEnd, QString()},
            line("erased sectors 1 through 1 on flash bank 0 in 0.004000s")};
        // 256 words are 1024 bytes, the whole of sector 1 in 8 pages of 128 bytes; the offset of
        // 1024 matches the address 0x08000400 in the write command.
        QList<ChannelEvent> written{write_start(8, 1024, 256)};
        for (int page = 0; page < 8; ++page)
            written.append(numbered(ChannelEvent::WritePage, page));
        written << ChannelEvent{ChannelEvent::WriteEnd, QString()}
                << line("wrote 1024 bytes from file FILE in 0.100000s (10.000 KiB/s)");
        // The whole image is asked about first. When it differs, checks at the starts of sectors
        // 0, 1 and 2 follow, and the answers in the rows, matches, differs, matches, leave sector
        // 1 as the one to write. The option bytes come last here, because a protected sector has
        // to be known before the erase.
        const QStringList search{"reset init\r\ntargets\r\n",
                                 "verify_image_checksum FILE 0x08000000 bin\r\n",
                                 "verify_image_checksum FILE 0x08000000 bin\r\n",
                                 "verify_image_checksum FILE 0x08000400 bin\r\n",
                                 "verify_image_checksum FILE 0x08000800 bin\r\n",
                                 "qz32f030 options_read 0\r\n"};
        const QString program = "program FILE 0x08000000 verify reset\r\ntargets\r\n";

        // One matching checksum settles it, with no erase, no write and no look at the option
        // bytes. The core was stopped by reset init, so it still has to be set running.
        QTest::newRow("the chip holds the image")
            << QList<QList<ChannelEvent>>{halted, matches, {}}
            << QStringList{"reset init\r\ntargets\r\n",
                           "verify_image_checksum FILE 0x08000000 bin\r\n",
                           "reset run\r\ntargets\r\n"}
            << int(Outcome::Succeeded) << "" << 0;
        // Ten commands stand against nine replies: the last one, reset run, is answered by
        // silence, and the program succeeds all the same. Erase, write and verify keep to sector
        // 1, at 0x08000400.
        QTest::newRow("one sector differs")
            << QList<QList<ChannelEvent>>{halted,  differs, matches,
                                          differs, matches, options_read("0x00000000"),
                                          erased,  written, matches}
            << search + QStringList{"flash erase_sector 0 1 1\r\n",
                                    "flash write_image FILE 0x08000400 bin\r\n",
                                    "verify_image_checksum FILE 0x08000400 bin\r\n",
                                    "reset run\r\ntargets\r\n"}
            << int(Outcome::Succeeded) << "" << 1;
        // A checksum tells just that something differs, so a compare byte by byte follows to name
        // the address for the message. No reset run comes after it, so the core is not set running
        // on flash known to be wrong.
        QTest::newRow("the written sector fails its verify")
            << QList<QList<ChannelEvent>>{halted,
                                          differs,
                                          matches,
                                          differs,
                                          matches,
                                          options_read("0x00000000"),
                                          erased,
                                          written,
                                          differs,
                                          {line("diff 0 address 0x08000410. Was 0xff instead "
                                                "of 0x00"),
                                           line("No more differences found.")}}
            << search + QStringList{"flash erase_sector 0 1 1\r\n",
                                    "flash write_image FILE 0x08000400 bin\r\n",
                                    "verify_image_checksum FILE 0x08000400 bin\r\n",
                                    "verify_image FILE 0x08000400 bin\r\n"}
            << int(Outcome::Failed) << "verify failed at 0x08000410: read 0xff, expected 0x00"
            << -1;
        // Sector 1 is among those the lowest bit of FLASH_WRPR protects. Nothing has been erased
        // when this is found, so the server's program starts from an untouched chip, and its own
        // refusal gives the reason.
        QTest::newRow("a write-protected sector among those that differ: the whole image")
            << QList<QList<ChannelEvent>>{halted,  differs, matches,
                                          differs, matches, options_read("0x00000001")}
            << search + QStringList{program} << int(Outcome::Failed) << "** Programming Failed **"
            << -1;
        // An answer that is neither a match nor a mismatch ends the search at once, without a
        // checksum for the single sectors.
        QTest::newRow("no checksum to be had: the whole image")
            << QList<QList<ChannelEvent>>{halted, {line("Failed to read memory at 0x08000000")}}
            << QStringList{"reset init\r\ntargets\r\n",
                           "verify_image_checksum FILE 0x08000000 bin\r\n", program}
            << int(Outcome::Failed) << "** Programming Failed **" << -1;
    }

    void skip_unchanged()
    {
        QFETCH(QList<QList<ChannelEvent>>, replies);
        QFETCH(QStringList, commands);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(int, written);
        QTemporaryDir dir;
        QFile file(dir.filePath("fw.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last 452 bytes count as a sector of their own, hence the total of 3 below.
        file.write(QByteArray(2500, '\x5a')); // sectors 0 to 2, the last in part
        file.close();
        flash_commands::ProgramOptions options;
        options.preverify = true;
        ProgramOperation program(file.fileName(), options);
        // A program handed over fails here: no reply of the server's comes for it.
        if (commands.last().startsWith("program"))
            replies.append({line("embedded:startup.tcl:1516: Error: ** Programming Failed **")});
        // In the rows that hand over, the line just appended stands right after the listed
        // replies, at the index of the program command, and so becomes its answer.
        const Run done = run(program, replies);
        QStringList sent;
        // The operation's files have names that can change from run to run, so whatever stands
        // between quotes is replaced before the comparison.
        for (const QString &command : done.commands)
            sent.append(QString(command).replace(QRegularExpression("\"[^\"]*\""), "FILE"));
        QCOMPARE(sent, commands);
        QCOMPARE(int(done.result.outcome), outcome);
        QCOMPARE(done.result.message, message);
        // A count exists just for a program by sector that succeeded. After a failure or a
        // handover sectors() is empty, and a caller has to check for that.
        QCOMPARE(program.sectors().has_value(), written >= 0);
        if (written >= 0) {
            QCOMPARE(program.sectors()->written, written);
            QCOMPARE(program.sectors()->total, 3);
            QCOMPARE(program.skipped(), written == 0);
        }
        // The checksums it decides by are no reply lines of its own: a mismatch there is why
        // it writes, never a failure's reason.
        if (written >= 0)
            QVERIFY(!program.reply_lines().contains("checksum mismatch"));
    }

    // Compare by checksum: the core halted, then one checksum command a range, naming a file
    // that holds exactly the range's bytes; a range without an answer ends the job.
    void checksum_compare_asks_each_range_data()
    {
        QTest::addColumn<QStringList>("answers"); // the server's line for each range
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("all_match");
        QTest::addColumn<QVector<int>>("differing");
        QTest::addColumn<QString>("message");

        const QString verified = QStringLiteral("verified 4 bytes in 0.000100s (39.062 KiB/s)");
        QTest::newRow("every range matches")
            << QStringList{verified, verified} << int(Outcome::Succeeded) << true << QVector<int>{}
            << "";
        // A mismatch is an answer and not a failure: the operation succeeds, and the difference is
        // told through all_match and differing_ranges.
        QTest::newRow("the second range differs")
            << QStringList{verified, "checksum mismatch"} << int(Outcome::Succeeded) << false
            << QVector<int>{1} << "";
        // The second range is not asked about once the first could not be read: one answer in the
        // row makes two commands with the halt, which the size check holds.
        QTest::newRow("the first range cannot be read")
            << QStringList{"Failed to read memory at 0x08000000"} << int(Outcome::Failed) << false
            << QVector<int>{} << "Failed to read memory at 0x08000000";
    }

    void checksum_compare_asks_each_range()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, outcome);
        QFETCH(bool, all_match);
        QFETCH(QVector<int>, differing);
        QFETCH(QString, message);
        FlashImage image;
        image.bytes = QByteArray("ABCDwxyz");
        image.ranges = {{0x08000000, 0, 4}, {0x20000100, 4, 4}};
        ChecksumCompareOperation compare(image);
        QList<QList<ChannelEvent>> replies{{line("[qz32f030.cpu] halted due to debug-request")}};
        for (const QString &answer : answers)
            replies.append({line(answer)});
        const Run done = run(compare, replies);

        QCOMPARE(done.commands.size(), 1 + answers.size());
        QCOMPARE(done.commands.first(), QStringLiteral("halt\r\n"));
        const QStringList addresses{"0x08000000", "0x20000100"};
        // The halt is command 0, which shifts the ranges by one: command i asks about range i - 1.
        for (int i = 1; i < done.commands.size(); ++i) {
            const QString &command = done.commands.at(i);
            QVERIFY2(command.startsWith("verify_image_checksum \"") &&
                         command.endsWith("\" " + addresses.at(i - 1) + " bin\r\n"),
                     qPrintable(command));
            // The file is opened after the run, so it has to live as long as the operation and not
            // just as long as its command. It holds ABCD for the first range and wxyz for the
            // second.
            QFile range(command.section('"', 1, 1));
            QVERIFY(range.open(QIODevice::ReadOnly));
            QCOMPARE(range.readAll(), image.bytes.mid((i - 1) * 4, 4));
        }
        QCOMPARE(int(done.result.outcome), outcome);
        QCOMPARE(done.result.message, message);
        QCOMPARE(compare.all_match(), all_match);
        QCOMPARE(compare.differing_ranges(), differing);
        if (outcome == int(Outcome::Succeeded))
            QCOMPARE(done.progress.last(), QStringLiteral("verify finished 8/8 8B"));
    }

    void failures_carry_the_servers_reason_data()
    {
        QTest::addColumn<QStringList>("reply");
        QTest::addColumn<QString>("reason");

        // Two lines tell the cause, and they are joined with "; ". The halt report, the registers,
        // the progress markers and the script's trace are passed over, as is "** Programming
        // Failed **", which says no more than that it failed.
        QTest::newRow("write-protected sector")
            << QStringList{"[qz32f030.cpu] halted due to debug-request, current mode: Thread",
                           "xPSR: 0x01000000 pc: 0xfffffffe msp: 0xfffffffc",
                           "** Programming Started **",
                           "qz32f030: sector 0 is write protected",
                           "failed erasing sectors 0 to 0",
                           "embedded:startup.tcl:1516: Error: ** Programming Failed **",
                           "in procedure 'program'",
                           "in procedure 'program_error' called at file \"embedded:startup.tcl\", "
                           "line 1581",
                           "at file \"embedded:startup.tcl\", line 1516"}
            << "qz32f030: sector 0 is write protected; failed erasing sectors 0 to 0";
        QTest::newRow("image that cannot be opened")
            << QStringList{"couldn't open /fw/gone.bin",
                           "embedded:startup.tcl:1516: Error: ** Programming Failed **"}
            << "couldn't open /fw/gone.bin";
        // With nothing better to be had, the marker itself is the reason, freed from the script
        // position in front of it.
        QTest::newRow("verify step without its own words")
            << QStringList{"** Programming Finished **", "** Verify Started **",
                           "embedded:startup.tcl:1516: Error: ** Verify Failed **"}
            << "** Verify Failed **";
        // The line about the attempt tells what the server does next and not what went wrong, so
        // just the diff line is kept.
        QTest::newRow("binary compare")
            << QStringList{"checksum mismatch - attempting binary compare",
                           "diff 0 address 0x08000010. Was 0xff instead of 0x5a"}
            << "diff 0 address 0x08000010. Was 0xff instead of 0x5a";
        QTest::newRow("nothing said") << QStringList{} << "";
    }

    void failures_carry_the_servers_reason()
    {
        QFETCH(QStringList, reply);
        QFETCH(QString, reason);
        QCOMPARE(operation_rules::failure_reason(reply), reason);
        // None of the replies may count as success, the empty one included: a server that says
        // nothing has confirmed nothing.
        QVERIFY(!operation_rules::program_succeeded(reply, true));
    }

    // However an operation fails, it ends with one text: the cause in the user's words and
    // the next step, from the server's lines (its trace and informational lines left aside).
    void failures_end_with_one_text_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("replies"); // the last command's reply, line by line
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        const QString protected_sector =
            QStringLiteral("sector 0 is write-protected: clear it in Option Bytes");
        const QString read_protection =
            QStringLiteral("read protection is active: level 1 → 0 erases the flash");
        const QStringList trace{"embedded:startup.tcl:1516: Error: ** Programming Failed **",
                                "in procedure 'program'",
                                "at file \"embedded:startup.tcl\", line 1516"};
        QTest::newRow("program, write-protected")
            << "program"
            << QStringList{"** Programming Started **", "qz32f030: sector 0 is write protected",
                           "failed erasing sectors 0 to 0"} +
                   trace
            << int(Outcome::Failed) << protected_sector;
        // The same cause gives the same text whichever operation met it; the range in the second
        // line, 0 to 63, does not get into it.
        QTest::newRow("erase, write-protected")
            << "erase"
            << QStringList{"qz32f030: sector 0 is write protected",
                           "failed erasing sectors 0 to 63"}
            << int(Outcome::Failed) << protected_sector;
        QTest::newRow("erase, read-protected")
            << "erase"
            << QStringList{"qz32f030: flash is read protected (RDP level 1)",
                           "failed erasing sectors 0 to 63"}
            << int(Outcome::Failed) << read_protection;
        // The server's line says nothing of protection. At a flash address a refused read is put
        // down to it; at 0x40000000, in the next row, the server's words stay, with the
        // operation's name in front.
        QTest::newRow("read, read-protected")
            << "read" << QStringList{"Failed to read memory at 0x08000000"} << int(Outcome::Failed)
            << read_protection;
        QTest::newRow("read outside any memory")
            << "read" << QStringList{"Failed to read memory at 0x40000000"} << int(Outcome::Failed)
            << "read failed: Failed to read memory at 0x40000000";
        // Two bytes differ and the first one is named. The address and both values are taken from
        // the diff line, the byte read before the byte expected.
        QTest::newRow("verify, stuck cell")
            << "verify"
            << QStringList{"checksum mismatch - attempting binary compare",
                           "diff 0 address 0x08000010. Was 0xff instead of 0x00",
                           "diff 1 address 0x08000123. Was 0x00 instead of 0x01",
                           "No more differences found."}
            << int(Outcome::Failed) << "verify failed at 0x08000010: read 0xff, expected 0x00";
        QTest::newRow("program, stuck cell")
            << "program"
            << QStringList{"checksum mismatch - attempting binary compare",
                           "diff 0 address 0x0800fffe. Was 0xff instead of 0x5a",
                           "No more differences found."}
            << int(Outcome::Failed) << "verify failed at 0x0800fffe: read 0xff, expected 0x5a";
        QTest::newRow("write to flash")
            << "write" << QStringList{"Failed to write memory at 0x08000004"}
            << int(Outcome::Failed)
            << "0x08000004 is flash, which memory writes cannot change: "
               "use Program";
        QTest::newRow("probe lost")
            << "erase" << QStringList{"CMSIS-DAP command CMD_CONNECT failed."}
            << int(Outcome::ConnectionLost)
            << "the probe stopped answering: check its USB cable, then connect again";
        QTest::newRow("refused file")
            << "program" << QStringList{"couldn't open /fw/gone.bin"} + trace
            << int(Outcome::Failed)
            << "the debug server cannot open /fw/gone.bin: check that the file is there and "
               "readable";
        QTest::newRow("no known cause: the server's words")
            << "erase" << QStringList{"flash bank busy"} << int(Outcome::Failed)
            << "erase failed: flash bank busy";
    }

    void failures_end_with_one_text()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, replies);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        // No session takes the operation over here, so the test owns it.
        std::unique_ptr<Operation> op;
        if (operation == "program")
            op = std::make_unique<ProgramOperation>(QStringLiteral("/fw/a.bin"));
        else if (operation == "verify")
            op = std::make_unique<VerifyOperation>(QStringLiteral("/fw/a.bin"));
        else if (operation == "erase")
            op = std::make_unique<EraseChipOperation>();
        else if (operation == "read")
            op = std::make_unique<ReadMemoryOperation>(0x08000000, 16);
        else
            op = std::make_unique<WriteMemoryOperation>(
                QVector<WriteMemoryOperation::ByteWrite>{{0x08000004, 1}});
        QList<ChannelEvent> events;
        for (const QString &reply : replies)
            events.append(line(reply));
        // Every command gets the same reply: the last one counts.
        QList<QList<ChannelEvent>> all{events, events, events};
        // Left open, because finish is where the message turns into the text for the user, and a
        // lost connection has to take the result's place before that.
        const Run done = run(*op, all, Ending::Left);
        OperationResult result = done.result;
        if (outcome == int(Outcome::ConnectionLost)) // as the session ends it
            result = OperationResult::connection_lost(
                QStringLiteral("the probe stopped answering: ") + replies.first());
        op->finish(result);
        QCOMPARE(int(op->result().outcome), outcome);
        // Read from the operation and not from done.result, which still has the server's words.
        QCOMPARE(op->result().message, text);
    }

    // A server that found no probe was kept from the one attached when this user may not open
    // it: the probe chosen, or with none chosen, the driver's when none of them opens.
    void inaccessible_probe_is_the_reason_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("named"); // empty: the reason lies elsewhere
        QTest::newRow("the chosen probe is closed") << "cmsis-dap"
                                                    << "P2"
                                                    << "P2";
        QTest::newRow("the chosen probe opens") << "cmsis-dap"
                                                << "P1"
                                                << "";
        // A serial that is not in the list gives no probe, though P2 of the same driver is closed.
        QTest::newRow("the chosen probe is not attached") << "cmsis-dap"
                                                          << "P9"
                                                          << "";
        // P1 can be opened, so access did not keep the server from every probe of the driver, and
        // P2 is not to blame.
        QTest::newRow("any probe: one of the driver's opens") << "cmsis-dap"
                                                              << ""
                                                              << "";
        // Both of this driver's probes are closed, and the first in the list, J1, is the one
        // named.
        QTest::newRow("any probe: the J-Link is closed") << "jlink"
                                                         << ""
                                                         << "J1";
    }
    void inaccessible_probe_is_the_reason()
    {
        QFETCH(QString, driver);
        QFETCH(QString, serial);
        QFETCH(QString, named);
        const std::vector<platform::UsbProbe> attached{
            {"cmsis-dap", "P2", "CMSIS-DAP", "1-1", false},
            {"cmsis-dap", "P1", "CMSIS-DAP", "1-2", true},
            {"jlink", "J1", "J-Link", "1-3", false},
            {"jlink", "J2", "J-Link", "1-4", false}};
        // Null means that access is not the reason; the comparison below takes it as an empty
        // serial.
        const platform::UsbProbe *probe =
            failure_text::inaccessible_probe(attached, driver, serial);
        QCOMPARE(probe ? QString::fromStdString(probe->serial) : QString(), named);
    }

    // A probe without a serial number is named by where it is plugged in.
    void inaccessible_probe_without_serial_is_named_by_its_place()
    {
        QVERIFY(failure_text::inaccessible_probe_text({"cmsis-dap", "", "", "1-2", false})
                    .startsWith("probe at USB 1-2 found but not accessible: "));
    }

    void connect_failures_and_trace_lines()
    {
        QCOMPARE(failure_text::connect_failure({"Error connecting DP: cannot read IDR"}),
                 QStringLiteral("the target does not answer: check power and wiring, lower the "
                                "clock, or connect under reset"));
        // The port number in the text is taken from the server's line, not from a setting.
        QCOMPARE(failure_text::connect_failure(
                     {"couldn't bind telnet to socket on port 4471: Address already in use"}),
                 QStringLiteral("port 4471 is in use: another debug server or program holds it; "
                                "end that"));
        QVERIFY(failure_text::connect_failure({"No J-Link device found"})
                    .startsWith("no probe found: "));
        // Lines without a known cause are passed on as they are, joined the way failure_reason
        // joins them.
        QCOMPARE(failure_text::connect_failure({"something else", "and more"}),
                 QStringLiteral("something else; and more"));
        // The list mixes the forms a trace line can take: procedure and file lines, a message with
        // the script position in front, and the indented lines of a Tcl trace. A form that was not
        // recognised could end up in the reason shown for a failure.
        for (const char *trace :
             {"in procedure 'program'", "at file \"embedded:startup.tcl\", line 1516",
              "in procedure 'program_error' called at file \"embedded:startup.tcl\", line 1581",
              "embedded:startup.tcl:1516: Error: ** Programming Failed **", "    while executing",
              "    invoked from within", "    (procedure \"ocd_bouncer\" line 2)"})
            QVERIFY2(server_dialect::is_trace(server_dialect::classify(trace)), trace);
        // The counterpart: lines that carry a cause or the progress must not be dropped as trace.
        for (const char *plain :
             {"qz32f030: sector 0 is write protected", "** Programming Started **",
              "diff 0 address 0x08000010. Was 0xff instead of 0x00"})
            QVERIFY2(!server_dialect::is_trace(server_dialect::classify(plain)), plain);
        // The window holds back a recorded operation's lines from the first that tells how it
        // ended; the work before it shows as it happens.
        for (const char *outcome :
             {"** Programming Finished **", "** Verified OK **", "** Verify Failed **",
              "embedded:startup.tcl:1516: Error: ** Programming Failed **",
              "erased sectors 0 through 63 on flash bank 0 in 0.003482s",
              "verified 300 bytes from file fw.bin in 0.008677s (33.764 KiB/s)",
              "verify failed in bank at 0x08000000 starting at 0x00000000",
              "checksum mismatch - attempting binary compare", "options_write ok",
              "failed erasing sectors 0 to 0", "Failed to read memory at 0x08000000"})
            QVERIFY2(operation_rules::tells_outcome(outcome), outcome);
        // A started marker looks much like a finished one, yet nothing is decided with it, and
        // neither is it with a page's line or a halt's.
        for (const char *work : {"** Programming Started **", "** Verify Started **", "erase start",
                                 "write page 7", "qz32f030_write page_index=7 end",
                                 "target halted due to debug-request, current mode: Thread"})
            QVERIFY2(!operation_rules::tells_outcome(work), work);
        // A success passes unchanged.
        const OperationResult fine = OperationResult::succeeded(QStringLiteral("halted"));
        // The line given along would explain a failure; with a success it must not touch the
        // message.
        QCOMPARE(
            failure_text::explained("halt", fine, {"Failed to read memory at 0x08000000"}).message,
            QStringLiteral("halted"));
    }

    void verify_halts_first_and_counts_the_bytes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("progress");

        // The verify is reported as started before the server has told a size, hence 0/0. The 300
        // is taken from the server's line.
        QTest::newRow("verified") << "verified 300 bytes from file /fw/a.bin in 0.01s (29 KiB/s)"
                                  << int(Outcome::Succeeded) << ""
                                  << QStringList{"verify started 0/0 0B",
                                                 "verify finished 300/300 300B"};
        // The byte compare that follows gets no reply in this row, so the bank's line has to serve
        // as the reason. An answer would name the byte.
        QTest::newRow("mismatch") << "verify failed in bank at 0x08000000 starting at 0x00000010"
                                  << int(Outcome::Failed)
                                  << "verify failed in bank at 0x08000000 starting at 0x00000010"
                                  << QStringList{"verify started 0/0 0B", "verify failed 0/0 0B"};
        // The server's line reads like a success, but 0 bytes prove nothing about the chip, so the
        // count and not the word decides.
        QTest::newRow("nothing verified")
            << "verified 0 bytes from file /fw/a.hex in 0.01s" << int(Outcome::Failed)
            << "verified 0 bytes from file /fw/a.hex in 0.01s"
            << QStringList{"verify started 0/0 0B", "verify progressed 0/0 0B",
                           "verify failed 0/0 0B"};
    }

    void verify_halts_first_and_counts_the_bytes()
    {
        QFETCH(QString, reply);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(QStringList, progress);
        VerifyOperation verify(QStringLiteral("/fw/a.bin"));
        const Run done = run(verify, {{}, {line(reply)}});
        QStringList commands{"halt\r\n", "flash verify_image \"/fw/a.bin\" 0x08000000\r\n"};
        // The bank's mismatch is followed by the compare that names the byte.
        if (reply.startsWith("verify failed in bank"))
            commands.append("verify_image \"/fw/a.bin\" 0x08000000\r\n");
        QCOMPARE(done.commands, commands);
        QCOMPARE(int(done.result.outcome), outcome);
        QCOMPARE(done.result.message, message);
        QCOMPARE(done.progress, progress);
    }

    void erase_counts_sectors_and_needs_the_servers_word()
    {
        EraseChipOperation erase;
        QList<ChannelEvent> reply{erase_start(0, 63)};
        for (int sector = 0; sector < 64; ++sector)
            reply.append(numbered(ChannelEvent::EraseSector, sector));
        reply.append(ChannelEvent{ChannelEvent::EraseEnd, QString()});
        reply.append(line("erased sectors 0 through 63 on flash bank 0 in 0.003482s"));
        const Run done = run(erase, {reply});
        QCOMPARE(done.commands, QStringList{"flash erase_sector 0 0 last\r\n"});
        // One started, 63 progressed and one finished, which the last sector brings, make 65. The
        // EraseEnd and the closing line add none.
        QCOMPARE(done.progress.size(), 65);
        QCOMPARE(done.progress.last(), QStringLiteral("erase finished 64/64 65536B"));
        QCOMPARE(done.result.outcome, Outcome::Succeeded);

        // No erase event comes at all here, so the verdict and its reason rest on the lines alone.
        EraseChipOperation refused;
        const Run failed = run(refused, {{line("qz32f030: flash is read protected (RDP level 1)"),
                                          line("failed erasing sectors 0 to 63")}});
        QCOMPARE(failed.result.outcome, Outcome::Failed);
        QCOMPARE(failed.result.message, QStringLiteral("qz32f030: flash is read protected (RDP "
                                                       "level 1); failed erasing sectors 0 to 63"));
    }

    void read_takes_the_display_and_its_refusals()
    {
        ReadMemoryOperation read(0x20000000, 4);
        // The reply ends in a blank line. The four pairs after the colon are the bytes, and the
        // address and the line ends around them have to be skipped.
        Run done = run(read, {{line("0x20000000: 0a 0b 0c 0d \r\n\r\n")}});
        QCOMPARE(done.commands, QStringList{"mdb 0x20000000 0x4\r\n"});
        QCOMPARE(read.bytes(), QByteArray("\x0a\x0b\x0c\x0d"));
        QCOMPARE(done.progress, (QStringList{"read started 0/4 0B", "read finished 4/4 4B"}));
        QCOMPARE(done.result.outcome, Outcome::Succeeded);

        // A display that stops early is a failure although no line says so; the count of bytes is
        // what tells.
        ReadMemoryOperation short_read(0x20000000, 8);
        done = run(short_read, {{line("0x20000000: 0a 0b \r\n")}});
        QCOMPARE(done.result.outcome, Outcome::Failed);
        QCOMPARE(done.result.message, QStringLiteral("the server sent 2 of 8 bytes"));

        // The line end of the refusal is trimmed, from the message as well as from the entry in
        // failures.
        ReadMemoryOperation refused(0x08000000, 16);
        done = run(refused, {{line("Failed to read memory at 0x08000000\r\n")}});
        QCOMPARE(done.result.outcome, Outcome::Failed);
        QCOMPARE(done.result.message, QStringLiteral("Failed to read memory at 0x08000000"));
        QCOMPARE(refused.failures(), QStringList{"Failed to read memory at 0x08000000"});
    }

    void write_sends_a_byte_each_and_may_stop_at_a_refusal()
    {
        const QVector<WriteMemoryOperation::ByteWrite> bytes{
            {0x08000000, 0x12}, {0x08000001, 0x34}, {0x08000002, 0x56}};
        const QList<QList<ChannelEvent>> refusals{{line("Failed to write memory at 0x08000000")},
                                                  {line("Failed to write memory at 0x08000001")},
                                                  {line("Failed to write memory at 0x08000002")}};

        // Without a second argument a refusal does not stop the operation: the remaining bytes are
        // still sent, and failed_addresses lists all three. The message quotes the first and
        // counts the others, 3 - 1 = 2.
        WriteMemoryOperation all(bytes);
        Run done = run(all, refusals);
        QCOMPARE(done.commands, (QStringList{"mwb 0x08000000 0x12\r\n", "mwb 0x08000001 0x34\r\n",
                                             "mwb 0x08000002 0x56\r\n"}));
        QCOMPARE(all.failed_addresses(), (QVector<quint32>{0x08000000, 0x08000001, 0x08000002}));
        QCOMPARE(done.result.message,
                 QStringLiteral("Failed to write memory at 0x08000000 (and 2 more)"));

        // The second argument makes the first refusal the end, so the other two bytes stay unsent.
        WriteMemoryOperation stopping(bytes, true);
        done = run(stopping, refusals);
        QCOMPARE(done.commands.size(), 1);
        QCOMPARE(done.result.outcome, Outcome::Failed);

        // No reply at all is success here: a memory write that goes well is answered by silence,
        // unlike the erase and the option bytes, which need the server's word.
        WriteMemoryOperation accepted(bytes);
        done = run(accepted, {});
        QCOMPARE(done.result.outcome, Outcome::Succeeded);
        QCOMPARE(done.progress.last(), QStringLiteral("write finished 3/3 3B"));
    }

    void option_byte_write_verdict_data()
    {
        // The text is matched with its case: the OK of the last row is not the ok of the first.
        QTest::addColumn<QString>("reply_line");
        QTest::addColumn<int>("outcome");

        QTest::newRow("ok") << "options_write ok" << int(Outcome::Succeeded);
        QTest::newRow("error") << "options_write error" << int(Outcome::Failed);
        // The two verdicts can stand in one line, and ok wins even when it comes second.
        QTest::newRow("both counts as ok")
            << "options_write error options_write ok" << int(Outcome::Succeeded);
        // Upstream would leave the editor waiting for ever; no verdict is no success.
        QTest::newRow("neither is no success") << "options_write OK" << int(Outcome::Failed);
    }

    void option_byte_write_verdict()
    {
        QFETCH(QString, reply_line);
        QFETCH(int, outcome);
        WriteOptionBytesOperation write(option_bytes_reset);
        const Run done = run(write, {{{ChannelEvent::OptionsWrite, reply_line}}});
        // All three words go out in one command, each with 8 hex digits, whether or not they
        // differ from what the chip holds.
        QCOMPARE(done.commands, QStringList{"qz32f030 options_write 0 FLASH_OPTR=0x0155BEAA,"
                                            "FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000\r\n"});
        QCOMPARE(int(done.result.outcome), outcome);
    }

    void option_byte_read_keeps_the_words()
    {
        ReadOptionBytesOperation read;
        Run done =
            run(read, {{{ChannelEvent::OptionsRead,
                         "FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000003"}}});
        QCOMPARE(done.commands, QStringList{"qz32f030 options_read 0\r\n"});
        QCOMPARE(done.result.outcome, Outcome::Succeeded);
        QVERIFY(read.words() == (OptionBytes{0x0155BEAA, 0xFF0000FF, 3}));

        // One word of three is not enough: words() stays empty instead of holding the missing ones
        // at zero, which a caller could take for the chip's real settings.
        ReadOptionBytesOperation odd;
        done = run(odd, {{{ChannelEvent::OptionsRead, "FLASH_OPTR=0x0155BEAA"}}});
        QCOMPARE(done.result.outcome, Outcome::Failed);
        QVERIFY(!odd.words());
    }

    // A command that moves many bytes may take several times what they need at the adapter
    // clock (SWD moves a byte in about 12 clocks); one that moves a few words gets 30 s at any
    // clock. Without a clock, the slowest the settings offer (5 kHz) is assumed.
    void deadlines_grow_with_the_bytes_and_shrink_with_the_clock_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("khz"); // 0: not told
        QTest::addColumn<double>("least_s");
        QTest::addColumn<double>("most_s");
        const double margin = 30;
        // 65536 bytes of 12 clocks at 100,000 clocks a second take 7.9 s. With three times that
        // and the margin, the first row asks for at least 53.6 s.
        const double transfer_100khz = 65536 * 12 / 100e3;
        QTest::newRow("read 64 KiB at 100 kHz")
            << "read" << 100 << margin + 3 * transfer_100khz << 120.0;
        // Here the transfer takes 0.2 s, so the margin is nearly all that is needed, and the upper
        // bound of 40 s shows that the clock was taken into account.
        QTest::newRow("read 64 KiB at 4 MHz") << "read" << 4000 << margin << 40.0;
        // At 5 kHz the same read takes 157 s, so the deadline has to be at least 30 + 472 = 502 s.
        QTest::newRow("read 64 KiB, clock not told")
            << "read" << 0 << margin + 3 * 65536 * 12 / 5e3 << 1800.0;
        // The bytes cross the link twice, which asks for at least 30 + 6 * 7.9 = 77 s.
        QTest::newRow("program 64 KiB at 100 kHz: written and read back")
            << "program" << 100 << margin + 3 * 2 * transfer_100khz << 240.0;
        // Equal bounds ask for exactly 30 s.
        QTest::newRow("halt") << "halt" << 100 << margin << margin;
    }
    void deadlines_grow_with_the_bytes_and_shrink_with_the_clock()
    {
        QFETCH(QString, job);
        QFETCH(int, khz);
        QFETCH(double, least_s);
        QFETCH(double, most_s);
        QTemporaryDir dir;
        QFile image(dir.filePath("fw.bin"));
        // The program is given a path and no size, so the file has to hold the full 64 KiB for its
        // deadline; the read gets its size as an argument.
        QVERIFY(image.open(QIODevice::WriteOnly) &&
                image.write(QByteArray(65536, '\x5a')) == 65536);
        image.close();
        std::unique_ptr<Operation> operation;
        if (job == "read")
            operation = std::make_unique<ReadMemoryOperation>(0x08000000, 65536);
        else if (job == "program")
            operation = std::make_unique<ProgramOperation>(image.fileName());
        else
            operation = std::make_unique<RunControlOperation>(run_control::Action::Halt);
        if (khz > 0)
            operation->set_adapter_khz(khz);
        // The deadline is that of the command just started, so it is asked between
        // start_next_command and end_command, and the clock has to be set before.
        QVERIFY(!operation->start_next_command().isEmpty());
        const double seconds = operation->command_deadline_ms() / 1000.0;
        QVERIFY2(seconds >= least_s && seconds <= most_s, qPrintable(QString::number(seconds)));
        operation->end_command();
    }

    void run_control_checks_the_cores_state_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("command");

        using run_control::Action;
        QTest::newRow("halt") << int(Action::Halt) << "halted" << int(Outcome::Succeeded)
                              << "halt\r\ntargets\r\n";
        QTest::newRow("resume") << int(Action::Resume) << "running" << int(Outcome::Succeeded)
                                << "resume\r\ntargets\r\n";
        QTest::newRow("reset and run") << int(Action::ResetRun) << "running"
                                       << int(Outcome::Succeeded) << "reset run\r\ntargets\r\n";
        QTest::newRow("reset and halt") << int(Action::ResetHalt) << "halted"
                                        << int(Outcome::Succeeded) << "reset halt\r\ntargets\r\n";
        // The command itself brings no error; the state in the table decides. A halt after which
        // the core still runs is a failure.
        QTest::newRow("halt that did not")
            << int(Action::Halt) << "running" << int(Outcome::Failed) << "halt\r\ntargets\r\n";
        // Without the table the state is unknown, and that counts as failure even though nothing
        // was refused.
        QTest::newRow("no table") << int(Action::ResetInit) << "" << int(Outcome::Failed)
                                  << "reset init\r\ntargets\r\n";
    }

    void run_control_checks_the_cores_state()
    {
        QFETCH(int, action);
        QFETCH(QString, state);
        QFETCH(int, outcome);
        QFETCH(QString, command);
        RunControlOperation operation{run_control::Action(action)};
        // The two heading lines come in each row and must not be read as a state: the row without
        // a table expects an empty target_state.
        QList<ChannelEvent> reply{
            line("    TargetName         Type       Endian TapName            State       "),
            line("--  ------------------ ---------- ------ ------------------ ------------")};
        if (!state.isEmpty())
            reply.append(
                line(" 0* qz32f030.cpu       cortex_m   little qz32f030.cpu       " + state));
        const Run done = run(operation, {reply});
        QCOMPARE(done.commands, QStringList{command});
        QCOMPARE(int(done.result.outcome), outcome);
        QCOMPARE(operation.target_state(), state);
    }
};

QTEST_GUILESS_MAIN(TestOperations)
#include "test_operations.moc"
