// The channel's cutting and classification of the telnet port's bytes, chunk by chunk.
#include "server/telnet_reply_parser.h"

#include <QtTest>

namespace {

// Flattens an event into a short text so that whole sequences can be compared as string lists and
// read in a failure message. The progress_text flag is not part of the result; a test that cares
// about it must keep the events themselves.
QString describe(const ChannelEvent &event)
{
    // There is no default branch, so a compiler that checks enum switches can point out a kind
    // that was added but not handled. A value outside the list falls through to the null string at
    // the end.
    switch (event.kind) {
    case ChannelEvent::ConnectedOk:
        return QStringLiteral("connectedok");
    case ChannelEvent::Receive:
        return QStringLiteral("receive:") + event.text;
    case ChannelEvent::EraseStart:
        return QStringLiteral("erase_start:%1").arg(event.number);
    case ChannelEvent::EraseSector:
        return QStringLiteral("erase_sector:%1").arg(event.number);
    case ChannelEvent::EraseEnd:
        return QStringLiteral("erase_end");
    case ChannelEvent::WriteStart:
        return QStringLiteral("write_start:%1").arg(event.number);
    case ChannelEvent::WritePage:
        return QStringLiteral("write_page:%1").arg(event.number);
    case ChannelEvent::WriteEnd:
        return QStringLiteral("write_end");
    case ChannelEvent::OptionsRead:
        return QStringLiteral("options_read:") + event.text;
    case ChannelEvent::OptionsWrite:
        return QStringLiteral("options_write:") + event.text;
    }
    return QString();
}

// A parser whose command in flight the test sets, recording every event.
struct Channel {
    // The parser asks for this through a callback instead of holding a copy, so a change takes
    // effect even in the middle of a chunk.
    QString command;
    QStringList events;
    // Optional: when it is empty the event is just recorded.
    std::function<void(const ChannelEvent &)> on_event;
    // Both callbacks capture this, so a Channel must stay where it was created. The parser is
    // declared last because it relies on the members above, which are then built before it and
    // destroyed after it.
    TelnetReplyParser parser{[this] { return command; },
                             [this](const ChannelEvent &event) {
                                 // Recorded before the handler runs, so the list keeps the order
                                 // of arrival whatever the handler does.
                                 events.append(describe(event));
                                 if (on_event)
                                     on_event(event);
                             }};
};

// The banner rows expect these bytes to leave no trace in the events, the collected text or the
// pending bytes.
const QByteArray negotiation =
    QByteArrayLiteral("\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01");
// Built by count because a zero byte in a plain string literal would end the literal when it is
// appended.
const QByteArray nul(1, '\0');
// While a memory read is in flight, reply lines are gathered into one text instead of being handed
// out singly. The 64 bytes asked for are two lines of display_line().
const QString read_command = QStringLiteral("mdb 0x20000000 64\r\n");
// Two commands sent in one go: the echo of either line has to be recognised.
const QString halt_targets = QStringLiteral("halt\r\ntargets\r\n");

// Builds one line of a memory display without its line end, which callers add. For address
// 0x20000020 and first 32 it gives "0x20000020: 20 21 " and so on up to "3f ", with a trailing
// blank: 12 characters of address and 32 times 3 of data, 108 in all.
QByteArray display_line(quint32 address, int first)
{
    QByteArray line = "0x" + QByteArray::number(address, 16).rightJustified(8, '0') + ": ";
    // The mask lets the values wrap after 255, and the padding turns 5 into "05", so the width of
    // a line does not depend on its data.
    for (int i = 0; i < 32; ++i)
        line += QByteArray::number((first + i) & 0xff, 16).rightJustified(2, '0') + ' ';
    return line;
}

} // namespace

// The parser is driven by plain feed() calls with no socket and no waiting. Three results describe
// what became of the bytes: the events sent out, the complete lines set aside in collected_text(),
// and the unfinished rest in pending_bytes(). The large table fixes the rules for single replies,
// and the later tests cover changes of command, length limits and independence from where chunks
// are cut.
class TestTelnetReplyParser : public QObject {
    Q_OBJECT

private slots:
    // The commands and chunks columns run in parallel, the command at an index being in flight
    // while the chunk at that index is fed. The last two columns are the state after the final
    // chunk.
    void chunks_become_events_data()
    {
        QTest::addColumn<QStringList>("commands"); // command in flight while each chunk arrives
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("collected");
        QTest::addColumn<QByteArray>("pending");

        // A null string stands for no command in flight.
        const QString none;
        // The banner is announced as a connection and its line is set aside, so it does not appear
        // as received text. The prompt at the end of the chunk is removed.
        QTest::newRow("banner with negotiation bytes and prompt")
            << QStringList{none} << QList<QByteArray>{negotiation + "Open On-Chip Debugger\r\n\r> "}
            << QStringList{"connectedok"} << "Open On-Chip Debugger\r\n"
            << QByteArray();
        // The first chunk does not yet hold the whole banner text, so the single announcement
        // comes with the second.
        QTest::newRow("banner split across chunks")
            << QStringList{none, none}
            << QList<QByteArray>{negotiation + "Open On-Ch", "ip Debugger\r\n> "}
            << QStringList{"connectedok"} << "Open On-Chip Debugger\r\n"
            << QByteArray();
        // The first chunk already holds the full text and is announced at once, but without a line
        // end its bytes stay pending. The second chunk completes the line, which is then seen
        // again. Whoever handles this event must cope with getting it twice.
        QTest::newRow("banner whose line end comes later is announced again")
            << QStringList{none, none} << QList<QByteArray>{"Open On-Chip Debugger", "\r\n\r> "}
            << QStringList{"connectedok", "connectedok"} << "Open On-Chip Debugger\r\n"
            << QByteArray();
        // Each prompt sign turns into a blank, so the line reads "  halt". It is still recognised
        // as an echo, which means that blanks around it do not count in that comparison.
        QTest::newRow("prompt inside a chunk is kept and dropped with the echo")
            << QStringList{halt_targets} << QList<QByteArray>{"> halt\r\n" + nul} << QStringList{}
            << QString() << QByteArray();
        // Both ">" signs become blanks and the blank after the first one stays, so "> x>y" comes
        // out as two blanks, "x", a blank and "y". A ">" within a reply is therefore lost.
        QTest::newRow("prompt inside a chunk turns into a blank")
            << QStringList{none} << QList<QByteArray>{"> x>y\r\n"} << QStringList{"receive:  x y"}
            << QString() << QByteArray();
        QTest::newRow("fewer than three bytes wait")
            << QStringList{none} << QList<QByteArray>{"ab"} << QStringList{} << QString()
            << QByteArray("ab");
        // The two bytes held back from the first chunk are put in front of the next one, giving
        // "abc".
        QTest::newRow("fewer than three bytes join the next chunk")
            << QStringList{none, none} << QList<QByteArray>{"ab", "c\r\n"}
            << QStringList{"receive:abc"} << QString() << QByteArray();
        // The prompt is only two bytes long but is not held back like "ab" above. Otherwise the
        // next line would arrive with the prompt in front of it.
        QTest::newRow("lone prompt is already a line end")
            << QStringList{none, none} << QList<QByteArray>{"> ", "x\r\n"}
            << QStringList{"receive:x"} << QString() << QByteArray();
        QTest::newRow("partial line waits for its end")
            << QStringList{none, none} << QList<QByteArray>{"one\r\ntw", "o\r\nthr"}
            << QStringList{"receive:one", "receive:two"} << QString() << QByteArray("thr");
        // A zero byte separates lines just as a line end does, so one chunk gives two events.
        QTest::newRow("zero bytes inside a chunk end lines")
            << QStringList{none} << QList<QByteArray>{"a" + nul + "b\r\n"}
            << QStringList{"receive:a", "receive:b"} << QString() << QByteArray();
        // The chunk holds both echoes, a prompt between them and the table row. Only the row is
        // left, and it keeps its leading blank.
        QTest::newRow("echo of every command line is dropped")
            << QStringList{halt_targets}
            << QList<
                   QByteArray>{"halt\r\n" + nul + "\r> targets\r\n" + nul +
                               " 0* qz32f030.cpu  cortex_m little qz32f030.cpu halted\r\n\r\n\r> "}
            << QStringList{"receive: 0* qz32f030.cpu  cortex_m little qz32f030.cpu halted"}
            << QString() << QByteArray();
        // The line is looked for inside the command, not compared with it as a whole: "init"
        // occurs in "reset init" and is dropped. A genuine reply that happens to be a piece of its
        // command disappears in the same way.
        QTest::newRow("reply that is part of the command counts as echo")
            << QStringList{"reset init\r\ntargets\r\n"} << QList<QByteArray>{" init\r\n"}
            << QStringList{} << QString() << QByteArray();
        QTest::newRow("echo test is case-sensitive")
            << QStringList{halt_targets} << QList<QByteArray>{"HALT\r\n"}
            << QStringList{"receive:HALT"} << QString() << QByteArray();
        QTest::newRow("lines are handed out untrimmed")
            << QStringList{none} << QList<QByteArray>{"  invalid command name \"foo\"  \r\n"}
            << QStringList{"receive:  invalid command name \"foo\"  "} << QString() << QByteArray();
        // The failure is sent as plain text with its blanks and again as a trimmed options event.
        // Unlike the ok answer in the next row, it is not set aside, so the collected text stays
        // empty.
        QTest::newRow("options_write error goes out twice")
            << QStringList{"qz32f030 options_write 0 FLASH_OPTR=0x1\r\n"}
            << QList<QByteArray>{" options_write error \r\n\r\n\r> "}
            << QStringList{"receive: options_write error ", "options_write:options_write error"}
            << QString() << QByteArray();
        QTest::newRow("options_write ok is set aside")
            << QStringList{none} << QList<QByteArray>{"options_write ok\r\n"}
            << QStringList{"options_write:options_write ok"} << "options_write ok\r\n"
            << QByteArray();
        // The event carries what follows the leading word, including the blank before the line
        // end. The line set aside keeps that word.
        QTest::newRow("options_read never goes to receive")
            << QStringList{"qz32f030 options_read 0\r\n"}
            << QList<QByteArray>{"options_read FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,"
                                 "FLASH_WRPR=0x00000000 \r\n"}
            << QStringList{"options_read:FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,"
                           "FLASH_WRPR=0x00000000 "}
            << "options_read FLASH_OPTR=0x0155BEAA,FLASH_SDKR=0xFF0000FF,FLASH_WRPR=0x00000000 \r\n"
            << QByteArray();
        // Each progress line gives a readable text followed by an event with the bare number. The
        // number at the start is the last sector, 63, and the blanks around the end line do not
        // prevent the match.
        QTest::newRow("erase progress")
            << QStringList{none}
            << QList<QByteArray>{"qz32f030_erase first=0,last=63\r\nqz32f030_erase sector=5 end\r\n"
                                 "  qz32f030_erase end \r\n"}
            << QStringList{"receive:erase start", "erase_start:63",    "receive:erase sector 5",
                           "erase_sector:5",      "receive:erase end", "erase_end"}
            << "qz32f030_erase first=0,last=63\r\nqz32f030_erase sector=5 end\r\n"
               "  qz32f030_erase end \r\n"
            << QByteArray();
        // The text names the number of pages, 8, while the event carries the index of the last
        // one, 7. It thus counts in the same way as the page_index of the lines that follow.
        QTest::newRow("write start with upper-case hex")
            << QStringList{none}
            << QList<QByteArray>{"qz32f030_write "
                                 "buffer=0x0800ABCD,offset=0,count=256,total_page=8\r\n"}
            << QStringList{"receive:write start, 8 pages ", "write_start:7"}
            << "qz32f030_write buffer=0x0800ABCD,offset=0,count=256,total_page=8\r\n"
            << QByteArray();
        QTest::newRow("write start with lower-case hex")
            << QStringList{none}
            << QList<QByteArray>{"qz32f030_write "
                                 "buffer=0x0800abcd,offset=0,count=256,total_page=2\r\n"}
            << QStringList{"receive:write start, 2 pages ", "write_start:1"}
            << "qz32f030_write buffer=0x0800abcd,offset=0,count=256,total_page=2\r\n"
            << QByteArray();
        QTest::newRow("write pages and end")
            << QStringList{none}
            << QList<QByteArray>{"qz32f030_write page_index=3 end\r\nqz32f030_write end\r\n"}
            << QStringList{"receive:write page 3", "write_page:3", "receive:write end", "write_end"}
            << "qz32f030_write page_index=3 end\r\nqz32f030_write end\r\n"
            << QByteArray();
        // The line is recognised despite its case, so the progress events appear. The test for
        // setting lines aside is case-sensitive and fails, so the raw line is also handed out as
        // received text, ahead of them.
        QTest::newRow("progress patterns ignore case, setting aside does not")
            << QStringList{none} << QList<QByteArray>{"QZ32F030_ERASE FIRST=0,LAST=3\r\n"}
            << QStringList{"receive:QZ32F030_ERASE FIRST=0,LAST=3", "receive:erase start",
                           "erase_start:3"}
            << QString() << QByteArray();
        QTest::newRow("end lines must match exactly")
            << QStringList{none} << QList<QByteArray>{"QZ32F030_WRITE END\r\n"}
            << QStringList{"receive:QZ32F030_WRITE END"} << QString() << QByteArray();

        // Each line shows 32 bytes, so the second starts 0x20 further on and continues the values
        // from 32.
        const QByteArray first = display_line(0x20000000, 0);
        const QByteArray second = display_line(0x20000020, 32);
        // The echo is dropped, and the second line is cut after 10 bytes and joined again. Both
        // lines arrive as a single event with their line ends, not as one event per line.
        QTest::newRow("memory display across several chunks")
            << QStringList{read_command, read_command, read_command, read_command}
            << QList<QByteArray>{"mdb 0x20000000 64\r\n" + nul, first + "\r\n" + second.left(10),
                                 second.mid(10) + "\r\n\r\n", "\r> "}
            << QStringList{"receive:" + QString::fromLatin1(first + "\r\n" + second + "\r\n")}
            << QString() << QByteArray();
        QTest::newRow("memory display ending in a line end and zero byte")
            << QStringList{read_command} << QList<QByteArray>{first + "\r\n" + nul}
            << QStringList{"receive:" + QString::fromLatin1(first + "\r\n")} << QString()
            << QByteArray();
        // No begin_command() is called between the chunks, so the line set aside by the first is
        // still there and comes out in front of the display.
        QTest::newRow("set-aside lines lead the next memory display")
            << QStringList{none, read_command}
            << QList<QByteArray>{"qz32f030_write end\r\n", first + "\r\n\r\n\r> "}
            << QStringList{"receive:write end", "write_end",
                           "receive:qz32f030_write end\r\n" + QString::fromLatin1(first + "\r\n")}
            << QString() << QByteArray();
        // The finished line is set aside and the four bytes "0x20" stay pending. Nothing is sent,
        // because the display is not complete.
        QTest::newRow("display waits while the chunk ends mid-line")
            << QStringList{read_command} << QList<QByteArray>{first + "\r\n" + second.left(4)}
            << QStringList{} << QString::fromLatin1(first + "\r\n") << second.left(4);
    }

    void chunks_become_events()
    {
        QFETCH(QStringList, commands);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, events);
        QFETCH(QString, collected);
        QFETCH(QByteArray, pending);
        // The loop indexes commands by the position of the chunk, so a row with lists of unequal
        // length must stop here.
        QCOMPARE(commands.size(), chunks.size());

        Channel channel;
        for (int i = 0; i < chunks.size(); ++i) {
            // Set before feed(), which asks for the command while it works through the chunk.
            channel.command = commands.at(i);
            channel.parser.feed(chunks.at(i));
        }
        QCOMPARE(channel.events, events);
        QCOMPARE(channel.parser.collected_text(), collected);
        QCOMPARE(channel.parser.pending_bytes(), pending);
    }

    // A handler that sends the next command while a chunk is handled changes how the rest of
    // that chunk is read.
    void command_sent_by_a_handler_applies_to_the_remaining_lines()
    {
        Channel channel;
        channel.on_event = [&channel](const ChannelEvent &event) {
            // From here on the parser sees a memory read in flight. The rest of the same chunk is
            // gathered as a display, which is why "second" keeps its line end in the event while
            // "first" has none.
            if (event.kind == ChannelEvent::Receive && event.text == QLatin1String("first"))
                channel.command = read_command;
        };
        channel.parser.feed("first\r\nsecond\r\n\r> ");
        QCOMPARE(channel.events, (QStringList{"receive:first", "receive:second\r\n"}));
    }

    // Each command gets its own reply: lines set aside under one never lead the display of
    // the next. Texts the channel makes up for progress lines are marked as such.
    void a_new_command_starts_with_nothing_set_aside()
    {
        // Whole events are kept because the flag that marks made-up texts is checked below.
        QList<ChannelEvent> seen;
        QString command;
        TelnetReplyParser parser([&command] { return command; },
                                 [&seen](const ChannelEvent &event) { seen.append(event); });
        parser.feed("qz32f030_write end\r\nwrote 300 bytes\r\n");
        // The first line gives two events, its readable text and the end of the write. The second
        // line is passed on unchanged as the third.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).text, QStringLiteral("write end"));
        QVERIFY(seen.at(0).progress_text);
        QCOMPARE(seen.at(1).kind, ChannelEvent::WriteEnd);
        QCOMPARE(seen.at(2).text, QStringLiteral("wrote 300 bytes"));
        QVERIFY(!seen.at(2).progress_text); // the server's own line
        QCOMPARE(parser.collected_text(), QStringLiteral("qz32f030_write end\r\n"));

        seen.clear();
        command = read_command;
        // Drops what was set aside so far. Without this call the display would begin with
        // "qz32f030_write end", as in the table row on set-aside lines.
        parser.begin_command();
        parser.feed(display_line(0x20000000, 0) + "\r\n\r\n\r> ");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, QString::fromLatin1(display_line(0x20000000, 0) + "\r\n"));
    }

    // A line past the limit keeps its first bytes and says how many more there were,
    // whatever the chunks; the bytes held meanwhile never pass the limit.
    void long_lines_are_cut_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("three bytes") << 3;
        QTest::newRow("seven bytes") << 7;
        // The first chunk ends exactly where the line does, so the line end arrives separately.
        QTest::newRow("a line's worth") << 100;
        // Larger than the stream of 609 bytes, so everything is fed at once.
        QTest::newRow("whole") << 1000;
    }
    // The line limit is 16. The line of 100 keeps 16 and reports 84 dropped, and the line of 500
    // reports 484. "short" lies between them and must come through whole, which shows that the
    // count starts again for each line.
    void long_lines_are_cut()
    {
        QFETCH(int, chunk);
        QStringList events;
        TelnetReplyParser parser(
            [] { return QString(); },
            [&events](const ChannelEvent &event) { events.append(describe(event)); }, 16, 64);
        const QByteArray stream = QByteArray(100, 'a') + "\r\nshort\r\n" + QByteArray(500, 'b');
        for (int at = 0; at < stream.size(); at += chunk) {
            parser.feed(stream.mid(at, chunk));
            // Checked after each chunk, since the last line reaches 500 bytes with no line end and
            // the buffer must not grow with it. Two bytes beyond the limit are allowed.
            QVERIFY(parser.pending_bytes().size() <= 16 + 2);
        }
        // The stream stops inside the last line, which is handed out only once it is finished.
        parser.feed("\r\n");
        const QString note = QStringLiteral("\u2026 [line cut: %1 more bytes dropped]");
        QCOMPARE(events, (QStringList{"receive:" + QString(16, 'a') + note.arg(84), "receive:short",
                                      "receive:" + QString(16, 'b') + note.arg(484)}));
    }

    // What is set aside for one reply stops at its limit, with a note in its place.
    void reply_is_cut_at_its_limit()
    {
        QStringList events;
        TelnetReplyParser parser(
            [] { return read_command; },
            [&events](const ChannelEvent &event) { events.append(describe(event)); }, 1024, 80);
        parser.begin_command();
        const QByteArray line = display_line(0x20000000, 0).left(30);
        for (int i = 0; i < 1000; ++i)
            parser.feed(line + "\r\n");
        // Two lines and the note with its line end come to 96 characters. The bound of 120 leaves
        // no room for another line, so growth with the input would show.
        QVERIFY(parser.collected_text().size() < 120);
        // The empty line and the prompt end the display, which sends what was kept.
        parser.feed("\r\n\r> ");
        const QString kept = QString::fromLatin1(line) + "\r\n";
        QCOMPARE(events,
                 QStringList{"receive:" + kept + kept + "\u2026 [reply cut at 80 characters]\r\n"});
    }

    // The stream is fed once as a whole for reference and then in two parts for each cut position.
    // Network reads can end anywhere, so the events must not depend on it.
    void every_chunk_split_gives_the_same_events()
    {
        const QByteArray stream = negotiation + "Open On-Chip Debugger\r\n\r> halt\r\n" + nul +
                                  "[qz32f030.cpu] halted due to debug-request\r\n\r\n\r> ";
        Channel whole;
        whole.command = halt_targets;
        whole.parser.feed(stream);
        // Cuts inside the banner line are left out: its line is kept until its end arrives,
        // and the banner is announced again with it (see the table above).
        const int after_banner = stream.indexOf("\r\n") + 2;
        // The last cut leaves four bytes for the second part, so the final "\r> " is never split.
        for (int cut = after_banner; cut < stream.size() - 3; ++cut) {
            // A fresh channel for each cut, so that no bytes or events carry over from the one
            // before.
            Channel split;
            split.command = halt_targets;
            split.parser.feed(stream.left(cut));
            split.parser.feed(stream.mid(cut));
            // A cut inside the CR LF pair or in front of the prompt's blank leaves a stray
            // line end or ">": both end up as empty or blank lines, which are skipped.
            QVERIFY2(split.events == whole.events, qPrintable(QString::number(cut)));
        }
    }
};

// The parser needs neither widgets nor a display, so this main function creates a QCoreApplication
// only.
QTEST_GUILESS_MAIN(TestTelnetReplyParser)
#include "test_telnet_reply_parser.moc"
