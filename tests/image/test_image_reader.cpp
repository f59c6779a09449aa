// The image reader against small files built here: every record type, every checksum, cut
// files, unusual segment layouts and ELF files whose data is stored apart from where it runs.
#include "image/image.h"
#include "support/image_files.h"

#include <QtTest>

using image_files::hex_record;
using image_files::srec_record;
using qzimage::Format;
using qzimage::Problem;

Q_DECLARE_METATYPE(qzimage::Problem)

namespace {

QByteArray bytes_of(const qzimage::Segment &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.bytes.data()), int(s.bytes.size()));
}

// "address:hex" of each segment, so that a whole layout compares in one line.
QStringList layout(const std::vector<qzimage::Segment> &segments)
{
    QStringList out;
    for (const auto &s : segments)
        out << QStringLiteral("%1:%2")
                   .arg(s.address, 8, 16, QLatin1Char('0'))
                   .arg(QString::fromLatin1(bytes_of(s).toHex()));
    return out;
}

qzimage::ReadResult read(Format format, const QByteArray &content)
{
    const auto *data = reinterpret_cast<const uint8_t *>(content.constData());
    const auto size = static_cast<std::size_t>(content.size());
    switch (format) {
    case Format::IntelHex:
        return qzimage::read_intel_hex(data, size);
    case Format::SRecord:
        return qzimage::read_srecord(data, size);
    case Format::Elf:
        return qzimage::read_elf(data, size);
    case Format::Binary:
        break;
    }
    return qzimage::read_binary(data, size, 0);
}

// Flips the last digit of the checksum of the record on `line` (counted from 1).
QByteArray spoil_checksum(QByteArray text, int line)
{
    int start = 0;
    for (int i = 1; i < line; ++i)
        start = text.indexOf('\n', start) + 1;
    const int digit = text.indexOf('\r', start) - 1;
    text[digit] = text.at(digit) == '0' ? '1' : '0';
    return text;
}

const QByteArray hex_all_types = hex_record(4, 0, QByteArray::fromHex("0800")) +     // line 1
                                 hex_record(5, 0, QByteArray::fromHex("080000c1")) + // 2
                                 hex_record(3, 0, QByteArray::fromHex("00000000")) + // 3
                                 hex_record(0, 0x0010, "ab") +                       // 4
                                 hex_record(2, 0, QByteArray::fromHex("1000")) +     // 5
                                 hex_record(0, 0x0004, "c") +                        // 6
                                 hex_record(1, 0, {});                               // 7

const QByteArray srec_all_types = srec_record(0, 0, "hdr") +                      // line 1
                                  srec_record(1, 0x1234, "ab") +                  // 2
                                  srec_record(2, 0x0812345, "cd") +               // 3
                                  srec_record(3, 0x08000010, "ef") +              // 4
                                  srec_record(5, 3, {}) + srec_record(6, 3, {}) + // 5, 6
                                  srec_record(9, 0, {});                          // 7

} // namespace

class TestImageReader : public QObject {
    Q_OBJECT

private slots:
    void every_record_type_is_read_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("segments");
        QTest::newRow("hex 00 to 05") << int(Format::IntelHex) << hex_all_types
                                      << QStringList{"08000010:6162", "00010004:63"};
        QTest::newRow("s0 s1 s2 s3 s5 s6 s9")
            << int(Format::SRecord) << srec_all_types
            << QStringList{"00001234:6162", "00812345:6364", "08000010:6566"};
        QTest::newRow("s8 ends") << int(Format::SRecord)
                                 << srec_record(2, 0x10, "x") + srec_record(8, 0x10, {})
                                 << QStringList{"00000010:78"};
        QTest::newRow("s7 ends, lower-case digits, comments and blank lines")
            << int(Format::SRecord)
            << "# made by hand\n\nS" + srec_record(3, 0x20, "y").mid(1).toLower() + "  \n" +
                   srec_record(7, 0x20, {})
            << QStringList{"00000020:79"};
        QTest::newRow("hex records that continue each other join")
            << int(Format::IntelHex)
            << hex_record(0, 0, "abcd") + hex_record(0, 4, "ef") + hex_record(0, 0x20, "x") +
                   hex_record(1, 0, {})
            << QStringList{"00000000:616263646566", "00000020:78"};
    }
    void every_record_type_is_read()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, segments);
        const auto result = read(Format(format), content);
        QVERIFY2(result.ok(), result.error ? result.error->message.c_str() : "");
        QCOMPARE(layout(result.segments), segments);
        QVERIFY(result.warnings.empty());
    }

    void broken_files_name_the_line_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Problem>("problem");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        // A wrong checksum in every record type of both formats.
        for (int line = 1; line <= 7; ++line)
            QTest::addRow("hex checksum, line %d", line)
                << int(Format::IntelHex) << spoil_checksum(hex_all_types, line)
                << Problem::BadChecksum << line << QString();
        for (int line = 1; line <= 7; ++line)
            QTest::addRow("srec checksum, line %d", line)
                << int(Format::SRecord) << spoil_checksum(srec_all_types, line)
                << Problem::BadChecksum << line << QString();
        const QByteArray data_record = hex_record(0, 0, "ab");
        QTest::newRow("hex checksum text")
            << int(Format::IntelHex) << QByteArray(":0200000061620A\r\n") << Problem::BadChecksum
            << 1 << "line 1: checksum 0A, the record's bytes give 3B";
        QTest::newRow("hex type 06")
            << int(Format::IntelHex) << data_record + hex_record(6, 0, {})
            << Problem::UnknownRecordType << 2 << "line 2: unknown record type 06";
        QTest::newRow("srec S4") << int(Format::SRecord) << srec_record(4, 0, "zz")
                                 << Problem::UnknownRecordType << 1
                                 << "line 1: unknown record type S4";
        QTest::newRow("hex 04 with three bytes")
            << int(Format::IntelHex) << hex_record(4, 0, "abc") << Problem::BadRecordLength << 1
            << "line 1: a type 04 record carries 2 bytes, not 3";
        QTest::newRow("srec S9 with data") << int(Format::SRecord) << srec_record(9, 0, "a")
                                           << Problem::BadRecordLength << 1 << QString();
        QTest::newRow("hex not hex")
            << int(Format::IntelHex) << QByteArray(":02000000zz00FE\r\n") << Problem::BadRecord << 1
            << "line 1: 'z' is not a hexadecimal digit";
        QTest::newRow("hex count longer than the record")
            << int(Format::IntelHex) << data_record + ":0400000061620A\r\n"
            << Problem::BadRecord << 2 << "line 2: byte count 0x04 needs 9 bytes, the record has 7";
        QTest::newRow("srec cut inside a record")
            << int(Format::SRecord) << srec_record(1, 0, "abcd").left(10) << Problem::BadRecord << 1
            << QString();
        QTest::newRow("hex without colon") << int(Format::IntelHex) << QByteArray("020000\n")
                                           << Problem::BadRecord << 1 << QString();
        QTest::newRow("hex without end record")
            << int(Format::IntelHex) << data_record + data_record << Problem::NoEndRecord << 2
            << "line 2: no end-of-file record (type 01) by the end of the file";
        QTest::newRow("hex cut before its end record")
            << int(Format::IntelHex) << image_files::intel_hex("abcdef", 0x08000000).chopped(13)
            << Problem::NoEndRecord << 2 << QString();
        QTest::newRow("hex data after the end needs another end")
            << int(Format::IntelHex) << data_record + hex_record(1, 0, {}) + data_record
            << Problem::NoEndRecord << 3 << QString();
        QTest::newRow("empty hex")
            << int(Format::IntelHex) << QByteArray() << Problem::NoEndRecord << 0 << QString();
    }
    void broken_files_name_the_line()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QFETCH(Problem, problem);
        QFETCH(int, line);
        QFETCH(QString, message);
        const auto result = read(Format(format), content);
        QVERIFY(!result.ok());
        QVERIFY(result.segments.empty());
        QCOMPARE(result.error->problem, problem);
        QCOMPARE(int(result.error->line), line);
        if (line > 0)
            QVERIFY2(result.error->message.rfind("line " + std::to_string(line) + ": ", 0) == 0,
                     result.error->message.c_str());
        if (!message.isEmpty())
            QCOMPARE(QString::fromStdString(result.error->message), message);
    }

    // srec_cat writes no end record for a binary: header, data, record count, nothing more.
    // The file is read with a warning, and with the end record appended without one.
    void srecord_without_end_record_is_read_with_a_warning()
    {
        const QByteArray srec_cat_output = srec_record(0, 0, "HDR") +
                                           srec_record(1, 0x0000, "abcd") +
                                           srec_record(1, 0x0004, "ef") + srec_record(5, 2, {});
        const auto result = read(Format::SRecord, srec_cat_output);
        QVERIFY2(result.ok(), result.error ? result.error->message.c_str() : "");
        QCOMPARE(layout(result.segments), QStringList{"00000000:616263646566"});
        QCOMPARE(result.warnings.size(), size_t(1));
        QCOMPARE(result.warnings[0].problem, Problem::NoEndRecord);
        QCOMPARE(int(result.warnings[0].line), 4);
        QVERIFY(qzimage::lacks_end_record(result));

        const auto completed =
            read(Format::SRecord, srec_cat_output + qzimage::srecord_end_record + "\n");
        QVERIFY(completed.ok());
        QVERIFY(completed.warnings.empty());
        QCOMPARE(layout(completed.segments), layout(result.segments));
        // A record cut short is still an error, end record or not.
        QVERIFY(!read(Format::SRecord, srec_cat_output.chopped(4)).ok());
    }

    // Save As writes what the readers read back: the same bytes at the same addresses, a
    // record never crossing a 64 KiB block of HEX addresses.
    void written_hex_and_srecord_files_read_back()
    {
        std::vector<qzimage::Segment> segments(3);
        segments[0].address = 0x0800fff8; // runs into the next 64 KiB block
        for (int i = 0; i < 20; ++i)
            segments[0].bytes.push_back(uint8_t(i * 11));
        segments[1].address = 0x20000000;
        segments[1].bytes = {0xde, 0xad};
        segments[2].address = 0x08000000; // out of order in the file
        segments[2].bytes = {1, 2, 3};
        const QStringList expected = layout(qzimage::memory_layout(segments));
        QCOMPARE(expected.size(), 3);

        const QByteArray hex = QByteArray::fromStdString(qzimage::write_intel_hex(segments));
        QVERIFY(hex.startsWith(":020000040800F2\r\n:03000000010203F7\r\n"));
        QVERIFY2(hex.contains("\r\n:020000040801F1\r\n:0C000000"), hex.constData());
        QVERIFY(hex.endsWith(":00000001FF\r\n"));
        const auto hex_read = read(Format::IntelHex, hex);
        QVERIFY2(hex_read.ok(), hex_read.error ? hex_read.error->message.c_str() : "");
        QVERIFY(hex_read.warnings.empty());
        QCOMPARE(layout(qzimage::memory_layout(hex_read.segments)), expected);

        const QByteArray srec = QByteArray::fromStdString(qzimage::write_srecord(segments));
        QVERIFY(srec.startsWith("S00C0000515A2D56616465333236\r\n"));
        QVERIFY2(srec.contains("\r\nS5030004F8\r\nS70500000000FA\r\n"), srec.constData());
        const auto srec_read = read(Format::SRecord, srec);
        QVERIFY2(srec_read.ok(), srec_read.error ? srec_read.error->message.c_str() : "");
        QVERIFY(srec_read.warnings.empty());
        QCOMPARE(layout(qzimage::memory_layout(srec_read.segments)), expected);
    }

    void records_after_the_end_are_read_with_a_warning()
    {
        const QByteArray hex = hex_record(0, 0, "ab") + hex_record(1, 0, {}) +
                               hex_record(0, 0x10, "cd") + hex_record(1, 0, {});
        const auto result = read(Format::IntelHex, hex);
        QVERIFY(result.ok());
        QCOMPARE(layout(result.segments), (QStringList{"00000000:6162", "00000010:6364"}));
        QCOMPARE(result.warnings.size(), size_t(1));
        QCOMPARE(result.warnings[0].problem, Problem::DataAfterEndRecord);
        QCOMPARE(int(result.warnings[0].line), 3);
        QCOMPARE(QByteArray::fromStdString(result.warnings[0].record),
                 hex_record(0, 0x10, "cd").trimmed());
    }

    void elf_stores_data_at_its_load_address()
    {
        // .text runs where it is stored; .data runs in SRAM but is stored after .text in
        // flash (LMA != VMA); .bss has no file bytes; a note segment is not loaded.
        image_files::ElfSegment text{1, 0x08000000, 0x08000000, "text", 0};
        image_files::ElfSegment data{1, 0x20000000, 0x08000004, "data", 8};
        image_files::ElfSegment bss{1, 0x20000004, 0x0800000c, {}, 16};
        image_files::ElfSegment note{4, 0, 0, "note", 0};
        const auto result = read(Format::Elf, image_files::elf32({text, data, bss, note}));
        QVERIFY2(result.ok(), result.error ? result.error->message.c_str() : "");
        QCOMPARE(layout(result.segments), (QStringList{"08000000:74657874", "08000004:64617461"}));

        // Where every physical address is zero, the linker meant the virtual ones.
        image_files::ElfSegment a{1, 0x100, 0, "a", 0};
        image_files::ElfSegment b{1, 0x200, 0, "b", 0};
        QCOMPARE(layout(read(Format::Elf, image_files::elf32({a, b})).segments),
                 (QStringList{"00000100:61", "00000200:62"}));
    }

    void broken_elf_files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Problem>("problem");
        QTest::addColumn<int>("program_header");
        const QByteArray elf = image_files::elf32("payload", 0x08000000);
        QByteArray wide = elf;
        wide[4] = 2; // ELFCLASS64
        QByteArray no_load = elf;
        no_load[52] = 4; // PT_NOTE
        QByteArray no_headers = elf;
        no_headers[44] = 0;
        image_files::ElfSegment good{1, 0x100, 0x100, "a", 0};
        image_files::ElfSegment cut{1, 0x200, 0x200, "bcd", 0};
        QTest::newRow("cut in the header") << elf.left(10) << Problem::ElfTruncatedHeader << 0;
        QTest::newRow("64-bit") << wide << Problem::ElfUnsupported << 0;
        QTest::newRow("no magic") << QByteArray(60, '\1') << Problem::ElfBadMagic << 0;
        QTest::newRow("no program headers") << no_headers << Problem::ElfNoProgramHeaders << 0;
        QTest::newRow("cut in the program headers")
            << elf.left(60) << Problem::ElfTruncatedProgramHeaders << 0;
        QTest::newRow("second segment cut")
            << image_files::elf32({good, cut}).chopped(1) << Problem::ElfTruncatedSegment << 2;
        QTest::newRow("nothing to load") << no_load << Problem::ElfNoLoadableSegments << 0;
    }
    void broken_elf_files()
    {
        QFETCH(QByteArray, content);
        QFETCH(Problem, problem);
        QFETCH(int, program_header);
        const auto result = read(Format::Elf, content);
        QVERIFY(!result.ok());
        QVERIFY(result.segments.empty());
        QCOMPARE(result.error->problem, problem);
        QCOMPARE(int(result.error->line), program_header);
        if (program_header > 0)
            QVERIFY(result.error->message.rfind("program header 2: ", 0) == 0);
    }

    void type_from_content_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format"); // -1: cannot tell
        QTest::newRow("elf") << QByteArray("\x7f"
                                           "ELF\x01\x01\x01\x00\x00",
                                           9)
                             << int(Format::Elf);
        QTest::newRow("hex 04") << QByteArray(":02000004") << int(Format::IntelHex);
        QTest::newRow("hex 05") << QByteArray(":0400000508") << int(Format::IntelHex);
        QTest::newRow("hex type 06 is binary") << QByteArray(":02000006") << int(Format::Binary);
        QTest::newRow("s0") << QByteArray("S00F00004") << int(Format::SRecord);
        QTest::newRow("s8") << QByteArray("S8040000F") << int(Format::SRecord);
        QTest::newRow("s9 first is binary") << QByteArray("S9030000FC") << int(Format::Binary);
        QTest::newRow("binary") << QByteArray("\x00\x20\x00\x20\xc1\x00\x00\x08\x00", 9)
                                << int(Format::Binary);
        QTest::newRow("eight bytes") << QByteArray("S00F0000") << -1;
    }
    void type_from_content()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        const auto found =
            qzimage::detect_format(reinterpret_cast<const uint8_t *>(head.constData()),
                                   static_cast<std::size_t>(head.size()));
        QCOMPARE(found ? int(*found) : -1, format);
    }

    void offset_moves_every_format_and_places_a_binary()
    {
        const QByteArray data = "0123456789abcdefXY";
        const QByteArray files[] = {data, image_files::intel_hex(data, 0x100),
                                    image_files::srecord(data, 0x100),
                                    image_files::elf32(data, 0x100)};
        for (const QByteArray &file : files) {
            const auto result = qzimage::read_image(
                reinterpret_cast<const uint8_t *>(file.constData()),
                static_cast<std::size_t>(file.size()), std::nullopt, 0x08000000);
            QVERIFY(result.ok());
            const auto memory = qzimage::memory_layout(result.segments);
            QCOMPARE(memory.size(), size_t(1));
            QCOMPARE(memory[0].address, file == data ? 0x08000000u : 0x08000100u);
            QCOMPARE(bytes_of(memory[0]), data);
        }
        QCOMPARE(qzimage::format_from_name("s19"), std::optional<Format>(Format::SRecord));
        QCOMPARE(qzimage::format_from_name("srec"), std::optional<Format>());
        const auto too_short =
            qzimage::read_image(reinterpret_cast<const uint8_t *>("abc"), 3, std::nullopt, 0);
        QCOMPARE(too_short.error->problem, Problem::TooShortToTell);
    }

    void memory_layout_sorts_joins_and_lets_the_later_win_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QStringList>("memory");
        QTest::newRow("out of order")
            << hex_record(0, 0x20, "cc") + hex_record(0, 0x00, "aa") + hex_record(1, 0, {})
            << QStringList{"00000000:6161", "00000020:6363"};
        QTest::newRow("touching after sorting")
            << hex_record(0, 0x02, "bb") + hex_record(0, 0x00, "aa") + hex_record(1, 0, {})
            << QStringList{"00000000:61616262"};
        QTest::newRow("later overlap wins")
            << hex_record(0, 0x00, "aaaa") + hex_record(0, 0x01, "XY") + hex_record(1, 0, {})
            << QStringList{"00000000:61585961"};
        QTest::newRow("earlier inside later")
            << hex_record(0, 0x02, "b") + hex_record(0, 0x00, "XYZW") + hex_record(1, 0, {})
            << QStringList{"00000000:58595a57"};
        QTest::newRow("overlap bridging two")
            << hex_record(0, 0x00, "aa") + hex_record(0, 0x04, "cc") + hex_record(0, 0x01, "QRST") +
                   hex_record(1, 0, {})
            << QStringList{"00000000:615152535463"};
    }
    void memory_layout_sorts_joins_and_lets_the_later_win()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QStringList, memory);
        const auto result = read(Format::IntelHex, hex);
        QVERIFY(result.ok());
        const auto laid_out = qzimage::memory_layout(result.segments);
        QCOMPARE(layout(laid_out), memory);
        std::size_t bytes = 0;
        for (const QString &range : memory)
            bytes += std::size_t(range.size() - 9) / 2;
        QCOMPARE(qzimage::byte_count(laid_out), bytes);
    }
};

QTEST_GUILESS_MAIN(TestImageReader)
#include "test_image_reader.moc"
