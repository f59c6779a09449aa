// qzvade as an installed copy runs it: its folder read-only to the user, so that its settings
// file is the user's own; and a probe attached that the user may not open, said plainly.
#include "support/file_modes_for_root.h"
#include "support/read_only_folder.h"
#include "tool_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace tool_folder;

namespace {

void write_speed(const QString &path, const QString &speed)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[config]\ndriver=cmsis-dap\nspeed=" + speed.toUtf8() + "\n");
}

// A CMSIS-DAP probe of each serial in a fake sysfs tree, its device node in a fake /dev: one
// that opens for the first, one of mode 000 for the second.
bool lay_out_probes(const QString &sys, const QString &dev, const QStringList &serials)
{
    for (int i = 0; i < serials.size(); ++i) {
        const QString folder = QStringLiteral("%1/bus/usb/devices/1-1.%2").arg(sys).arg(i + 1);
        const QString node =
            QStringLiteral("%1/bus/usb/001/%2").arg(dev).arg(i + 5, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder) || !QDir().mkpath(QFileInfo(node).absolutePath()))
            return false;
        const QMap<QString, QString> attributes{{"idVendor", "c251"},
                                                {"product", "Probe CMSIS-DAP v2"},
                                                {"serial", serials.at(i)},
                                                {"busnum", "1"},
                                                {"devnum", QString::number(i + 5)}};
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            QFile file(folder + "/" + it.key());
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8() + "\n") < 0)
                return false;
        }
        QFile file(node);
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(i == 0 ? QFile::ReadOwner | QFile::WriteOwner
                                        : QFile::Permissions()))
            return false;
    }
    return true;
}

QString last_line(const QString &output)
{
    return output.trimmed().section(QLatin1Char('\n'), -1);
}

} // namespace

class TestQzvadeInstalled : public QObject {
    Q_OBJECT

private slots:
    // Beside the program where its folder can be written; in the user's configuration folder
    // where it cannot; the file QZ_VADE32_SETTINGS names either way. `--version --verbose`
    // says which, and a run takes its clock from that file.
    void settings_file_in_force_data()
    {
        QTest::addColumn<bool>("read_only");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("why");
        QTest::newRow("portable copy") << false << false << "111"
                                       << "(beside the program)";
        QTest::newRow("installed copy") << true << false << "222"
                                        << "(per user: the program's folder %1 cannot be written)";
        QTest::newRow("installed copy, file named") << true << true << "333"
                                                    << "(named by QZ_VADE32_SETTINGS)";
    }
    void settings_file_in_force()
    {
        QFETCH(bool, read_only);
        QFETCH(bool, named);
        QFETCH(QString, speed);
        QFETCH(QString, why);
        ToolFolder folder;
        QVERIFY(folder.ready);
        QTemporaryDir user;
        // The tool names its folder as the system resolves it.
        const QString home = QFileInfo(folder.dir.path()).canonicalFilePath();
        const QString beside = home + "/QZ-Vade32.ini";
        const QString per_user = user.filePath("config/qz-vade32/QZ-Vade32.ini");
        const QString own = user.filePath("own.ini");
        write_speed(beside, "111");
        write_speed(per_user, "222");
        write_speed(own, "333");
        const QString in_force = named ? own : read_only ? per_user : beside;
        const QString scripts = read_only ? user.filePath("config/qz-vade32/scripts/config.tcl")
                                          : home + "/openocd/share/openocd/scripts/config.tcl";
        std::unique_ptr<ReadOnlyFolder> installed;
        if (read_only) {
            installed = std::make_unique<ReadOnlyFolder>(folder.dir.path());
            if (!installed->ready())
                QSKIP(qPrintable(installed->why_not()));
        }
        const QStringList switches{"XDG_CONFIG_HOME=" + user.filePath("config"),
                                   "XDG_DATA_HOME=" + user.filePath("data"),
                                   "QZ_VADE32_SETTINGS=" + (named ? own : QString())};

        const ToolFolder::Outcome version = folder.run({"--version", "--verbose"}, switches);
        QCOMPARE(version.code, 0);
        const QStringList lines = version.output.split('\n');
        QCOMPARE(lines.value(1), "settings file: " + in_force + " " + why.replace("%1", home));
        QVERIFY2(lines.value(2).startsWith("config.tcl: " + scripts + " ("),
                 qPrintable(version.output));

        const ToolFolder::Outcome erased = folder.run({"erase"}, switches);
        QVERIFY2(erased.code == 0, qPrintable(erased.output));
        QVERIFY2(erased.output.contains("clock speed " + speed + " kHz"),
                 qPrintable(erased.output));
    }

    // Listed as not accessible; a run on it that the server cannot start says why and what to
    // do, instead of the server's "unable to find" words. A probe that opens is no such case.
    void probe_not_accessible_is_said_plainly()
    {
        QString why_not;
        if (!let_file_modes_bind_root(&why_not))
            QSKIP(qPrintable(why_not));
        ToolFolder folder;
        QVERIFY(folder.ready);
        QVERIFY(
            lay_out_probes(folder.dir.filePath("sys"), folder.dir.filePath("dev"), {"P1", "P2"}));
        const QStringList roots{"QZ_SYSFS_ROOT=@sys", "QZ_DEV_ROOT=@dev"};

        const ToolFolder::Outcome listed = folder.run({"probes"}, roots);
        QCOMPARE(listed.code, 0);
        QCOMPARE(listed.output,
                 QStringLiteral("cmsis-dap\tP1\tProbe CMSIS-DAP v2\t1-1.1\n"
                                "cmsis-dap\tP2\tProbe CMSIS-DAP v2\t1-1.2\tnot accessible\n"));
        const QJsonArray json =
            QJsonDocument::fromJson(folder.run({"probes", "--json"}, roots).output.toUtf8())
                .array();
        QCOMPARE(json.at(0)["accessible"], QJsonValue(true));
        QCOMPARE(json.at(1)["accessible"], QJsonValue(false));

        // The server finds only the probe it may open, as a real one would.
        const ToolFolder::Outcome closed =
            folder.run({"--serial", "P2", "erase"}, roots + QStringList{"QZSIM_PROBES=P1"});
        QCOMPARE(closed.code, 3);
        QCOMPARE(last_line(closed.output),
                 QStringLiteral("qzvade: probe P2 found but not accessible: install the udev rule "
                                "(the package has one) or run as a user who may open it"));
        const ToolFolder::Outcome absent =
            folder.run({"--serial", "P1", "erase"}, roots + QStringList{"QZSIM_NO_PROBE=1"});
        QCOMPARE(absent.code, 3);
        QVERIFY2(last_line(absent.output).startsWith("qzvade: no probe found: "),
                 qPrintable(absent.output));
    }
};

QTEST_GUILESS_MAIN(TestQzvadeInstalled)
#include "test_qzvade_installed.moc"
