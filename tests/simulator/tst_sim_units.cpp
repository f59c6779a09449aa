// The simulator's loaders and interpreter, straight against the library.
#include "image.h"
#include "image_fixtures.h"
#include "interp.h"

#include <QtTest>

using namespace qzsim;

namespace {

std::vector<uint8_t> bytes(const QByteArray &a)
{
    return {a.begin(), a.end()};
}

// An interpreter with the two commands the word rules need to show themselves.
struct Shell {
    Interp interp;
    QStringList calls;
    Shell()
    {
        interp.add_command("list", [this](Interp &, const std::vector<std::string> &argv) {
            QStringList words;
            for (size_t i = 1; i < argv.size(); ++i)
                words << "<" + QString::fromStdString(argv[i]) + ">";
            calls << words.join(' ');
            return Result::ok(words.join(' ').toStdString());
        });
        interp.add_command("set", [](Interp &ip, const std::vector<std::string> &a) {
            ip.set_var(a[1], a[2]);
            return Result::ok(a[2]);
        });
    }
};

} // namespace

class TestSimUnits : public QObject {
    Q_OBJECT

private slots:
    void ihex_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        using fixtures::hex_record;
        QTest::newRow("types 00 01 02 03 04 05")
            << hex_record(4, 0, QByteArray::fromHex("0800")) +
                   hex_record(5, 0, QByteArray::fromHex("080000c1")) +
                   hex_record(3, 0, QByteArray::fromHex("00000000")) + hex_record(0, 0x10, "ab") +
                   hex_record(2, 0, QByteArray::fromHex("1000")) + hex_record(0, 0x0004, "c") +
                   hex_record(1, 0, {})
            << true << "";
        QByteArray bad = hex_record(0, 0, "ab") + hex_record(1, 0, {});
        bad[bad.indexOf("\r\n") - 1] = bad[bad.indexOf("\r\n") - 1] == '0' ? '1' : '0';
        QTest::newRow("data checksum")
            << bad << false << "incorrect record checksum found in IHEX file";
        QByteArray bad_end = hex_record(0, 0, "ab") + ":00000001FE\r\n";
        QTest::newRow("end record checksum")
            << bad_end << false << "incorrect record checksum found in IHEX file";
        QTest::newRow("type 06") << hex_record(6, 0, {}) << false
                                 << "unhandled IHEX record type: 6";
        QTest::newRow("no end")
            << hex_record(0, 0, "ab") << false
            << "premature end of IHEX file, no matching end-of-file record found";
        QTest::newRow("count longer than line")
            << QByteArray(":0400000061620A\r\n") + hex_record(1, 0, {}) << false << "";
        QTest::newRow("not hex") << QByteArray(":02000000zz00FE\r\n") << false << "";
    }
    void ihex()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        Image image;
        ImageDiagnostics diag;
        QCOMPARE(parse_ihex(bytes(content), image, diag), ok);
        if (!ok) {
            QCOMPARE(diag.errors.size(), size_t(1));
            QCOMPARE(QString::fromStdString(diag.errors[0]), error);
            QVERIFY(image.sections.empty());
            return;
        }
        // Record 04 then data at 0x08000010; record 02 (segment 0x1000) then data at 0x10004.
        QCOMPARE(image.sections.size(), size_t(2));
        QCOMPARE(image.sections[0].address, 0x08000010u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image.sections[0].data.data()), 2),
                 QByteArray("ab"));
        QCOMPARE(image.sections[1].address, 0x00010004u);
    }

    void ihex_contiguous_records_merge()
    {
        using fixtures::hex_record;
        Image image;
        ImageDiagnostics diag;
        QVERIFY(parse_ihex(bytes(hex_record(0, 0, "abcd") + hex_record(0, 4, "ef") +
                                 hex_record(0, 0x20, "x") + hex_record(1, 0, {})),
                           image, diag));
        QCOMPARE(image.sections.size(), size_t(2));
        QCOMPARE(image.sections[0].data.size(), size_t(6));
        QCOMPARE(image.sections[1].address, 0x20u);
    }

    void elf_segments()
    {
        QByteArray elf = fixtures::elf32(0x08000100, "payload");
        Image image;
        ImageDiagnostics diag;
        QVERIFY(parse_elf(bytes(elf), image, diag));
        QCOMPARE(image.sections.size(), size_t(1));
        // Physical address, and only the file bytes (memsz is larger).
        QCOMPARE(image.sections[0].address, 0x08000100u);
        QCOMPARE(image.sections[0].data.size(), size_t(7));

        QByteArray cut = elf.left(elf.size() - 2);
        QVERIFY(!parse_elf(bytes(cut), image, diag));
        QCOMPARE(QString::fromStdString(diag.errors.back()),
                 QStringLiteral("cannot read ELF segment content, only partially read"));
        QByteArray wide = elf;
        wide[4] = 2; // ELFCLASS64
        QVERIFY(!parse_elf(bytes(wide), image, diag));
        QByteArray no_load = elf;
        no_load[52] = 4; // PT_NOTE
        QVERIFY(!parse_elf(bytes(no_load), image, diag));
        QCOMPARE(QString::fromStdString(diag.errors.back()),
                 QStringLiteral("invalid ELF file, no loadable segments"));
    }

    void type_from_content_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("type");
        QTest::newRow("elf") << QByteArray("\x7f"
                                           "ELF\x01\x01\x01\x00\x00",
                                           9)
                             << int(ImageType::Elf);
        QTest::newRow("hex 04") << QByteArray(":02000004") << int(ImageType::IHex);
        QTest::newRow("hex type 06 is binary") << QByteArray(":02000006") << int(ImageType::Binary);
        QTest::newRow("srec") << QByteArray("S00F00004") << int(ImageType::SRecord);
        QTest::newRow("binary") << QByteArray("\x00\x20\x00\x20\xc1\x00\x00\x08\x00", 9)
                                << int(ImageType::Binary);
        QTest::newRow("too short") << QByteArray("abc") << int(ImageType::Unknown);
    }
    void type_from_content()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, type);
        QCOMPARE(int(detect_image_type(bytes(head))), type);
    }

    void word_rules_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("code");
        QTest::newRow("quotes substitute") << "set a 5; list \"x[set b 7]$a\\x41\\t\""
                                           << "<x75A\t>" << int(Code::Ok);
        QTest::newRow("braces are literal") << "list {a $b [c] \\n}"
                                            << "<a $b [c] \\n>" << int(Code::Ok);
        QTest::newRow("nested braces") << "list {a {b c} d} e"
                                       << "<a {b c} d> <e>" << int(Code::Ok);
        QTest::newRow("comment") << "# list x\nlist y"
                                 << "<y>" << int(Code::Ok);
        QTest::newRow("hash inside a command is a word") << "list a # b"
                                                         << "<a> <#> <b>" << int(Code::Ok);
        QTest::newRow("semicolon in quotes") << "list \"a;b\""
                                             << "<a;b>" << int(Code::Ok);
        QTest::newRow("unknown command") << "nosuch 1"
                                         << "invalid command name \"nosuch\"" << int(Code::Error);
        QTest::newRow("unknown variable")
            << "list $nope"
            << "can't read \"nope\": no such variable" << int(Code::Error);
        QTest::newRow("missing brace") << "list {a"
                                       << "missing close-brace" << int(Code::Error);
        QTest::newRow("missing quote") << "list \"a"
                                       << "missing quote" << int(Code::Error);
        QTest::newRow("missing bracket") << "list [list a"
                                         << "missing close-bracket" << int(Code::Error);
        QTest::newRow("after close quote")
            << "list \"a\"b"
            << "extra characters after close-quote" << int(Code::Error);
        QTest::newRow("bracket in quotes with brace") << "list \"[list {]}]\""
                                                      << "<<]>>" << int(Code::Ok);
        QTest::newRow("lone dollar") << "list a$ $"
                                     << "<a$> <$>" << int(Code::Ok);
    }
    void word_rules()
    {
        QFETCH(QString, script);
        QFETCH(QString, result);
        QFETCH(int, code);
        Shell sh;
        Result r = sh.interp.eval(script.toStdString());
        QCOMPARE(int(r.code), code);
        QCOMPARE(QString::fromStdString(r.value), result);
    }

    void syntax_error_runs_nothing()
    {
        Shell sh;
        QCOMPARE(int(sh.interp.eval("list a; list {b").code), int(Code::Error));
        QVERIFY(sh.calls.isEmpty());
    }

    void close_inside_substitution_is_an_empty_error()
    {
        Shell sh;
        sh.interp.add_command("bye", [](Interp &, const std::vector<std::string> &) {
            return Result{Code::Close, {}};
        });
        QCOMPARE(int(sh.interp.eval("bye").code), int(Code::Close));
        Result r = sh.interp.eval("list \"[bye]\"");
        QCOMPARE(int(r.code), int(Code::Error));
        QVERIFY(r.value.empty());
        QVERIFY(sh.calls.isEmpty());
    }

    void runaway_recursion_is_an_error()
    {
        Shell sh;
        sh.interp.add_command(
            "again", [](Interp &ip, const std::vector<std::string> &) { return ip.eval("again"); });
        QCOMPARE(int(sh.interp.eval("again").code), int(Code::Error));
    }
};

QTEST_GUILESS_MAIN(TestSimUnits)
#include "tst_sim_units.moc"
