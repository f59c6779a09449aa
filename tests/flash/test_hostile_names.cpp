// Program and Verify of images with hostile file names against the debug-server stand-in:
// each image lands in flash as it is, the server stays up, nothing is erased by a name, and a
// decoy named like the image without its unusual characters is never programmed.
#include "server/flash_commands.h"
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QtTest>

#include <memory>

namespace {

constexpr quint32 flash_base = 0x08000000;
constexpr int image_size = 300;

// What is left of a name when every character outside printable ASCII is dropped, as a
// telnet port that keeps printable ASCII only would leave it.
QString printable_remains(const QString &name)
{
    QString remains;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e)
            remains.append(c);
    return remains;
}

QByteArray image_file_of(const QString &name, const QByteArray &data)
{
    return flash_commands::is_raw_binary_image(name) ? data
                                                     : image_files::intel_hex(data, flash_base);
}

} // namespace

class TestHostileNames : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowDriver> s;
    int row = 0;

    int count(const QString &text) const { return s->log().count(text); }
    bool wait_for_count(const QString &text, int n)
    {
        return QTest::qWaitFor([&] { return count(text) >= n; }, 20000);
    }
    bool program_open_image()
    {
        const int before = count("** Verified OK **");
        s->trigger("actionProgram");
        return wait_for_count("** Verified OK **", before + 1) &&
               QTest::qWaitFor([&] { return s->progress_window() == nullptr; }, 10000);
    }
    bool flash_holds(const QByteArray &data)
    {
        return s->read("0x08000000", QString::number(data.size()), data.size()) &&
               s->device_page().document().bytes() == data;
    }

private slots:
    void initTestCase()
    {
        s = std::make_unique<WindowDriver>();
        QVERIFY(s->connect());
    }
    void cleanupTestCase() { s.reset(); }

    void each_name_is_programmed_and_verified_as_it_is_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("program"); // false: Program refuses it, Verify carries it
        QTest::newRow("line ends and shutdown") << "nl\nshutdown\n.bin" << true;
        QTest::newRow("erase on a line of its own")
            << "x\r\nflash erase_sector 0 0 last\n.bin" << true;
        QTest::newRow("erase as a command substitution")
            << "[flash erase_sector 0 0 last].bin" << true;
        QTest::newRow("open bracket") << "a[b.bin" << true;
        QTest::newRow("close bracket") << "a]b.bin" << true;
        QTest::newRow("dollar") << "$x${y}.hex" << true;
        QTest::newRow("double quote") << "q\"uote\".bin" << true;
        QTest::newRow("braces that pair") << "{v2} {x{y}}.bin" << true;
        QTest::newRow("open brace alone") << "lone{.bin" << false;
        QTest::newRow("close brace alone") << "lone}.bin" << false;
        QTest::newRow("brace closing early") << "fw.elf} {0x0" << false;
        QTest::newRow("backslashes") << "back\\slash\\\\.bin" << true;
        QTest::newRow("escaped brace") << "esc\\{aped.bin" << true;
        QTest::newRow("backslash before a line end") << "bs\\\nnl.bin" << true;
        QTest::newRow("backslash at the end") << "trailing.bin\\" << false;
        QTest::newRow("semicolon") << "a;shutdown;.bin" << true;
        QTest::newRow("blanks and a tab") << "  two  blanks\tand tab .bin" << true;
        QTest::newRow("CJK with a blank") << QString::fromUtf8("固件 测试.bin") << true;
        QTest::newRow("beyond the BMP") << QString::fromUtf8("emoji \xf0\x9f\x98\x80.bin") << true;
        QTest::newRow("control characters")
            << QString::fromLatin1("ctl\x01\x07\x1b\x7f") + QString(QChar(0x9b)) + ".bin" << true;
        QTest::newRow("leading minus") << "-leading.bin" << true;
    }

    void each_name_is_programmed_and_verified_as_it_is()
    {
        QFETCH(QString, name);
        QFETCH(bool, program);
        ++row;
        QTemporaryDir folder;
        const QByteArray data = image_files::pattern(image_size, row);
        const QString path = folder.filePath(name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(image_file_of(name, data));
        }
        const QString decoy_name = printable_remains(name);
        if (decoy_name != name && !decoy_name.isEmpty()) {
            QFile decoy(folder.filePath(decoy_name));
            QVERIFY(decoy.open(QIODevice::WriteOnly));
            decoy.write(image_file_of(decoy_name, image_files::pattern(image_size, 100 + row)));
        }
        s->boxes().requests.clear();

        if (!program) {
            // Refused with a box and nothing sent; the same bytes go in under a plain name, so
            // that Verify below shows that the hostile name itself reached the server.
            s->open(path);
            s->trigger("actionProgram");
            QCOMPARE(s->box_texts().size(), 1);
            QVERIFY(s->box_texts().first().contains("do not pair"));
            const QString plain = folder.filePath("plain.bin");
            QFile file(plain);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
            file.close();
            s->open(plain);
        } else {
            s->open(path);
        }
        QVERIFY(program_open_image());
        QVERIFY(flash_holds(data));

        s->open(path);
        QCOMPARE(s->file_page().path(), path);
        const int verified = count(QStringLiteral("verified %1 bytes").arg(image_size));
        s->trigger("actionVerify");
        QVERIFY2(wait_for_count(QStringLiteral("verified %1 bytes").arg(image_size), verified + 1),
                 qPrintable(s->log().right(600)));
        QVERIFY(flash_holds(data));

        QVERIFY(s->session()->is_connected());
        QVERIFY(!s->log().contains("shutdown command invoked"));
        QVERIFY(!s->log().contains("erased sectors"));
        QVERIFY(!s->log().contains("verify failed", Qt::CaseInsensitive));
        QCOMPARE(s->box_texts().size(), program ? 0 : 1);
    }
};

QTEST_MAIN(TestHostileNames)
#include "test_hostile_names.moc"
