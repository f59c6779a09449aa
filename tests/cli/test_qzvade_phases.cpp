// The phases qzvade reports of a Program, as a real process against the stand-in: an image of
// two sections, which the server erases and writes section by section, is one erase, one
// write and one verify of the image's bytes, on standard error and in the JSON report alike.
#include "tool_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace tool_folder;

namespace {

// An Intel HEX file with `sections`: each a start address in flash and its length, filled
// with the folder's pattern.
QByteArray intel_hex(const QVector<QPair<quint32, int>> &sections)
{
    const auto record = [](int type, quint16 address, const QByteArray &data) {
        QByteArray bytes;
        bytes.append(char(data.size()));
        bytes.append(char(address >> 8));
        bytes.append(char(address & 0xff));
        bytes.append(char(type));
        bytes.append(data);
        quint8 sum = 0;
        for (const char byte : std::as_const(bytes))
            sum += quint8(byte);
        bytes.append(char(quint8(-sum)));
        return ':' + bytes.toHex().toUpper() + '\n';
    };
    QByteArray text;
    for (const auto &[start, size] : sections) {
        text += record(
            4, 0, QByteArray::fromHex(QByteArray::number(start >> 16, 16).rightJustified(4, '0')));
        const QByteArray bytes = ToolFolder::pattern(size);
        for (int offset = 0; offset < size; offset += 32)
            text += record(0, quint16((start & 0xffff) + offset), bytes.mid(offset, 32));
    }
    return text + ":00000001FF\n";
}

} // namespace

class TestQzvadePhases : public QObject {
    Q_OBJECT

private slots:
    // 4096 + 2048 bytes, apart: six sectors erased, 6144 bytes written and verified, each
    // said once. Without verify the last summary comes with the end of the run.
    void two_sections_are_one_image_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("phases");
        QTest::newRow("verified") << QStringList{} << QStringList{"erase", "program", "verify"};
        QTest::newRow("--no-verify")
            << QStringList{"--no-verify"} << QStringList{"erase", "program"};
    }
    void two_sections_are_one_image()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, phases);
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.write("two.hex", intel_hex({{0x08000000, 4096}, {0x08002000, 2048}}));

        const ToolFolder::Outcome plain =
            folder.run(QStringList{"program", "@two.hex"} + options, {});
        QVERIFY2(plain.code == 0, qPrintable(plain.output));
        static const QRegularExpression summary(
            QStringLiteral("^(Erased|Programmed|Verified) (\\d+) bytes in"),
            QRegularExpression::MultilineOption);
        QStringList said;
        for (auto it = summary.globalMatch(plain.output); it.hasNext();) {
            const QRegularExpressionMatch line = it.next();
            said << line.captured(1) + ' ' + line.captured(2);
        }
        QStringList expected{"Erased 6144", "Programmed 6144", "Verified 6144"};
        QCOMPARE(said, expected.mid(0, phases.size()));

        const ToolFolder::Outcome json =
            folder.run(QStringList{"--json", "program", "@two.hex"} + options, {});
        QVERIFY2(json.code == 0, qPrintable(json.output));
        const QJsonArray reported =
            QJsonDocument::fromJson(json.output.section('\n', 0, 0).toUtf8())
                .object()["phases"]
                .toArray();
        QStringList names;
        for (const QJsonValue &phase : reported) {
            names << phase["phase"].toString();
            QCOMPARE(phase["bytes"].toInt(), 6144);
            QVERIFY(phase["complete"].toBool());
        }
        QCOMPARE(names, phases);
    }
};

QTEST_GUILESS_MAIN(TestQzvadePhases)
#include "test_qzvade_phases.moc"
