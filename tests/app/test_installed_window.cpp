// The window as an installed copy runs it: its folder read-only to the user, so that Settings
// writes the user's own settings file and Connect the user's own config.tcl, which the debug
// server finds first; and a probe attached that the user may not open, said plainly.
#include "app/settings/settings_widget.h"
#include "settings/settings_file.h"
#include "support/file_modes_for_root.h"
#include "support/read_only_folder.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QtTest>

#include <memory>

namespace {

SettingsWidget *open_settings(MainWindow &window)
{
    window.findChild<QAction *>("actionSettings")->trigger();
    return window.findChild<SettingsWidget *>();
}

QStringList combo_items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

} // namespace

class TestInstalledWindow : public QObject {
    Q_OBJECT

    QTemporaryDir user;
    // The folder of this test's executable, where the tool looks for its files as beside
    // itself: read-only before anything asks where they go.
    std::unique_ptr<ReadOnlyFolder> installed;

private slots:
    void initTestCase()
    {
        QVERIFY(user.isValid());
        installed = std::make_unique<ReadOnlyFolder>(QCoreApplication::applicationDirPath());
        if (!installed->ready())
            QSKIP(qPrintable(installed->why_not()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath("config")));
        // No probe of the machine's own may show up in the Settings list.
        qputenv("QZ_SYSFS_ROOT", QFile::encodeName(user.filePath("sys")));
        qputenv("QZ_DEV_ROOT", QFile::encodeName(user.filePath("dev")));
    }

    void cleanupTestCase() { installed.reset(); }

    void files_go_to_the_users_folder()
    {
        const QString folder = user.filePath("config/qz-vade32");
        const QString servers_own = SimServer::scriptsDir() + "/config.tcl";
        QVERIFY(SimServer::writeAdapterSpeed("100"));
        WindowDriver w;
        w.set_environment("QZ_VADE32_SETTINGS", QByteArray());
        w.reopen();

        SettingsWidget *settings = open_settings(w.window());
        QVERIFY(settings);
        settings->findChild<QComboBox *>("comboBoxSpeed")->setCurrentText("5kHz");
        settings->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());
        QCOMPARE(read_settings_value(folder + "/QZ-Vade32.ini", "config", "speed"),
                 QStringLiteral("5"));

        QVERIFY2(w.connect(), qPrintable(w.log()));
        QCOMPARE(w.session()->launched().arguments.mid(0, 2),
                 (QStringList{"-s", folder + "/scripts"}));
        QCOMPARE(contents(folder + "/scripts/config.tcl"), QByteArray("adapter speed 5"));
        QCOMPARE(contents(servers_own), QByteArray("adapter speed 100"));
        // The server took the clock from the user's config.tcl, not from its own.
        QVERIFY2(w.log().contains("clock speed 5 kHz"), qPrintable(w.log()));

        w.trigger("actionAbout");
        const QString about = w.boxes().requests.last().text;
        QVERIFY2(about.contains(QStringLiteral("settings file: %1/QZ-Vade32.ini (per user: the "
                                               "program's folder %2 cannot be written)")
                                    .arg(folder, QCoreApplication::applicationDirPath())),
                 qPrintable(about));
        QVERIFY2(about.contains("config.tcl: " + folder + "/scripts/config.tcl (per user"),
                 qPrintable(about));
    }

    // Settings lists it as not accessible; Connect to it ends with why and what to do, instead
    // of the server's "unable to find" words.
    void probe_not_accessible_is_said_plainly()
    {
        QString why_not;
        if (!let_file_modes_bind_root(&why_not))
            QSKIP(qPrintable(why_not));
        const QStringList serials{"P1", "P2"};
        for (int i = 0; i < serials.size(); ++i) {
            const QString device =
                user.filePath(QStringLiteral("sys/bus/usb/devices/1-1.%1/").arg(i + 1));
            const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner;
            QVERIFY(write(device + "idVendor", "c251\n", readable));
            QVERIFY(write(device + "product", "Probe CMSIS-DAP v2\n", readable));
            QVERIFY(write(device + "serial", serials.at(i).toUtf8() + "\n", readable));
            QVERIFY(write(device + "busnum", "1\n", readable));
            QVERIFY(write(device + "devnum", QByteArray::number(i + 5) + "\n", readable));
            // The first opens, the second does not.
            QVERIFY(write(user.filePath(QStringLiteral("dev/bus/usb/001/00%1").arg(i + 5)), "",
                          i == 0 ? readable : QFile::Permissions()));
        }
        WindowDriver w;
        // The server finds only the probe it may open, as a real one would.
        w.set_environment("QZSIM_PROBES", "P1");

        SettingsWidget *settings = open_settings(w.window());
        QVERIFY(settings);
        auto *probes = settings->findChild<QComboBox *>("comboBoxProbe");
        QCOMPARE(combo_items(probes), (QStringList{"any probe", "P1 (Probe CMSIS-DAP v2)",
                                                   "P2 (Probe CMSIS-DAP v2, not accessible)"}));
        probes->setCurrentIndex(2);
        settings->findChild<QPushButton *>("pushButtonOK")->click();
        QTRY_VERIFY(!w.window().findChild<SettingsWidget *>());

        w.trigger("actionConnect");
        QVERIFY(w.wait_for_idle());
        QCOMPARE(w.red_entries().last(),
                 QStringLiteral("probe P2 found but not accessible: install the udev rule (the "
                                "package has one) or run as a user who may open it"));
    }
};

QTEST_MAIN(TestInstalledWindow)
#include "test_installed_window.moc"
