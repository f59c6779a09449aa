// qzvade program --skip-unchanged as a real process against the real stand-in: a chip that
// holds the image is left alone and reported "skipped", alone and in a gang; on a chip that
// differs only the sectors that differ are programmed, as the report and the record count
// them; a stuck cell fails verify as always.
#include "tool_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace tool_folder;

namespace {

// The state file's inode and modification time, which any rewrite changes; empty when none.
QString stamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1 %2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject json_report(const ToolFolder::Outcome &outcome)
{
    return QJsonDocument::fromJson(outcome.output.section('\n', 0, 0).toUtf8()).object();
}

} // namespace

class TestQzvadeSkip : public QObject {
    Q_OBJECT

private slots:
    void single_probe_data()
    {
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<int>("changed_at"); // a byte of big.bin changed after the first program
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("written"); // sectors of big.bin's 16; -1: none counted

        QTest::newRow("unchanged image") << QStringList{} << -1 << 0 << "skipped"
                                         << "Flash already holds the image: nothing written" << 0;
        QTest::newRow("one byte changed") << QStringList{} << 5000 << 0 << "succeeded"
                                          << "Skip Unchanged: programmed 1 of 16 sectors" << 1;
        QTest::newRow("stuck cell")
            << QStringList{"QZSIM_STUCK_CELL=0x08000010"} << -1 << 1 << "failed"
            << "verify failed at 0x08000010: read 0xff, expected 0x73" << -1;
    }

    void single_probe()
    {
        QFETCH(QStringList, switches);
        QFETCH(int, changed_at);
        QFETCH(int, code);
        QFETCH(QString, result);
        QFETCH(QString, said);
        QFETCH(int, written);
        ToolFolder folder;
        QVERIFY(folder.ready);
        folder.run({"program", "@big.bin"}, switches);
        QByteArray image = ToolFolder::pattern(16 * 1024);
        if (changed_at >= 0) {
            image[changed_at] = char(~image.at(changed_at));
            folder.write("big.bin", image);
        }
        const QString state = folder.state.path();
        const QString before = stamp(state);
        const QByteArray chip_before = contents(state);
        QVERIFY(!before.isEmpty());

        // --json for the report; the log lines still go to stderr.
        const ToolFolder::Outcome outcome =
            folder.run({"--json", "program", "--skip-unchanged", "@big.bin"}, switches);
        QVERIFY2(outcome.code == code, qPrintable(outcome.output));
        const QJsonObject report = json_report(outcome);
        QCOMPARE(report["result"].toString(), result);
        QVERIFY2(outcome.output.contains(said), qPrintable(outcome.output));
        // The report and the record count the sectors written and those found unchanged.
        const ToolFolder::Outcome records = folder.run({"--json", "record"}, {});
        const QJsonObject entry =
            QJsonDocument::fromJson(records.output.section('\n', 0, 0).toUtf8())
                .array()
                .first()
                .toObject();
        QCOMPARE(report.contains("sectors"), written >= 0);
        QCOMPARE(entry["sectors_written"].isDouble(), written >= 0);
        if (written >= 0) {
            QCOMPARE(report["sectors"]["written"].toInt(), written);
            QCOMPARE(report["sectors"]["skipped"].toInt(), 16 - written);
            QCOMPARE(entry["sectors_written"].toInt(), written);
            QCOMPARE(entry["sectors_skipped"].toInt(), 16 - written);
        }
        if (result == "skipped") {
            QCOMPARE(stamp(state), before);
            QCOMPARE(contents(state), chip_before);
        } else {
            QVERIFY(stamp(state) != before);
        }
        if (code == 0) {
            const ToolFolder::Outcome read =
                folder.run({"read", "0x08000000", "16384", "-o", "@back"}, switches);
            QCOMPARE(read.code, 0);
            QCOMPARE(contents(folder.dir.filePath("back")), image);
        }
    }

    // A gang: the probe whose chip holds the image says "skipped", the other is programmed.
    void gang()
    {
        ToolFolder folder;
        QVERIFY(folder.ready);
        const QStringList probes{"QZSIM_PROBES=A,B"};
        QCOMPARE(folder.run({"--serial", "A", "program", "@big.bin"}, probes).code, 0);
        const QString chip_a = folder.state.path() + ".A";
        const QString before = stamp(chip_a);
        QVERIFY(!before.isEmpty());

        const QStringList gang{"--serial",         "A",       "--serial", "B", "program",
                               "--skip-unchanged", "@big.bin"};
        const ToolFolder::Outcome table = folder.run(gang, probes);
        QVERIFY2(table.code == 0, qPrintable(table.output));
        const auto result_of = [&table](const QString &serial) {
            const QRegularExpression row(QStringLiteral("^%1 +(\\S+)").arg(serial),
                                         QRegularExpression::MultilineOption);
            return row.match(table.output).captured(1);
        };
        QCOMPARE(result_of("A"), QStringLiteral("skipped"));
        QCOMPARE(result_of("B"), QStringLiteral("ok"));
        QCOMPARE(stamp(chip_a), before);

        // Both chips hold it now: both skipped, in the JSON array too.
        const ToolFolder::Outcome json = folder.run(QStringList{"--json"} + gang, probes);
        QCOMPARE(json.code, 0);
        const QJsonArray reports =
            QJsonDocument::fromJson(json.output.section('\n', 0, 0).toUtf8()).array();
        QCOMPARE(reports.size(), 2);
        for (const QJsonValue &report : reports)
            QCOMPARE(report["result"].toString(), QStringLiteral("skipped"));
        QVERIFY(live_servers().empty());
    }
};

QTEST_GUILESS_MAIN(TestQzvadeSkip)
#include "test_qzvade_skip.moc"
