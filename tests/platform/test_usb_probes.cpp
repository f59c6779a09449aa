// Finding debug probes among the USB devices of a fake sysfs tree, and whether this user may
// open them, by their device nodes in a fake /dev.
#include "platform/usb_probes.h"
#include "support/file_modes_for_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A USB device folder under <root>/bus/usb/devices/<bus path> with the attributes given;
// an attribute whose value is null is laid out as a folder, which reads as an error.
struct FakeDevice {
    QString bus_path;
    // File name to content. Null and empty differ: an empty value still makes a readable file,
    // holding just a line feed.
    QMap<QString, QString> attributes;
};

// The tree lives in a temporary folder that is deleted with this object, so the object must
// outlive every call that is given its root().
class FakeSysfs {
public:
    // Stops at the first failure and leaves what it made so far, so callers check the result
    // before they list anything.
    bool add(const FakeDevice &device)
    {
        const QString folder = devices_folder() + "/" + device.bus_path;
        if (!QDir().mkpath(folder))
            return false;
        for (auto it = device.attributes.cbegin(); it != device.attributes.cend(); ++it) {
            const QString path = folder + "/" + it.key();
            // isNull() and not isEmpty(), so that an attribute which is present but blank can
            // still be laid out as a file.
            if (it.value().isNull()) {
                if (!QDir().mkpath(path))
                    return false;
                continue;
            }
            QFile file(path);
            // Sysfs ends its attributes with a line feed, so one is added here; the expected
            // values have none, which makes the reader responsible for cutting it off. The file is
            // flushed and closed as `file` goes out of scope, before anything reads it.
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8() + "\n") < 0)
                return false;
        }
        return true;
    }
    std::string root() const { return QFile::encodeName(dir.path()).toStdString(); }

private:
    QString devices_folder() const { return dir.path() + "/bus/usb/devices"; }
    QTemporaryDir dir;
};

QString describe(const std::vector<platform::UsbProbe> &probes)
{
    QStringList rows;
    for (const platform::UsbProbe &probe : probes)
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(QString::fromStdString(probe.driver), QString::fromStdString(probe.serial),
                         QString::fromStdString(probe.product),
                         QString::fromStdString(probe.bus_path));
    return rows.join(QLatin1Char('\n'));
}

} // namespace

// Declaring the element is enough: Qt derives the meta type of QVector<FakeDevice>, which the
// column uses, from it.
Q_DECLARE_METATYPE(FakeDevice)

class TestUsbProbes : public QObject {
    Q_OBJECT

private slots:
    void lists_probes_data();
    void lists_probes();
    void missing_devices_folder_lists_nothing();
    void fifo_attribute_reads_as_unreadable_at_once();
    void device_node_tells_access();
};

void TestUsbProbes::lists_probes_data()
{
    QTest::addColumn<QVector<FakeDevice>>("devices");
    QTest::addColumn<QString>("expected");

    // A default-constructed QString is null. A folder in the attribute's place fails to read for
    // root too, which a file without permissions would not.
    const QString unreadable; // null: laid out as a folder
    QTest::newRow("CMSIS-DAP v1 (HID)")
        << QVector<FakeDevice>{{"1-1",
                                {{"idVendor", "c251"},
                                 {"idProduct", "f001"},
                                 {"product", "LU_2022_8888 CMSIS-DAP"},
                                 {"serial", "0001A"}}}}
        << "cmsis-dap|0001A|LU_2022_8888 CMSIS-DAP|1-1";
    // The device sits on port 3 of the hub at 1-2, and the dotted folder name has to come back
    // unchanged as its bus path. The hub itself has an ordinary product text and is not listed.
    QTest::newRow("CMSIS-DAP v2 (bulk) behind a hub")
        << QVector<FakeDevice>{{"1-2.3",
                                {{"idVendor", "0d28"},
                                 {"idProduct", "0204"},
                                 {"product", "DAPLink CMSIS-DAP v2"},
                                 {"serial", "A2"}}},
                               {"1-2",
                                {{"idVendor", "05e3"},
                                 {"idProduct", "0608"},
                                 {"product", "USB2.0 Hub"}}}}
        << "cmsis-dap|A2|DAPLink CMSIS-DAP v2|1-2.3";
    QTest::newRow("J-Link by vendor, whatever its product")
        << QVector<FakeDevice>{{"3-1",
                                {{"idVendor", "1366"},
                                 {"idProduct", "0105"},
                                 {"product", "J-Link"},
                                 {"serial", "000260112233"}}}}
        << "jlink|000260112233|J-Link|3-1";
    // Two of these carry the text "CMSIS-DAP" where it must not count: usb2 is a root hub, and
    // 2-1:1.0 is an interface folder without a vendor or a product.
    QTest::newRow("unrelated devices, interfaces and root hubs")
        << QVector<FakeDevice>{{"2-1", {{"idVendor", "046d"}, {"product", "USB Keyboard"}}},
                               {"usb2", {{"idVendor", "1d6b"}, {"product", "CMSIS-DAP"}}},
                               {"2-1:1.0", {{"interface", "CMSIS-DAP"}}}}
        << "";
    QTest::newRow("no serial")
        << QVector<FakeDevice>{{"1-4", {{"idVendor", "c251"}, {"product", "CMSIS-DAP"}}}}
        << "cmsis-dap||CMSIS-DAP|1-4";
    // What can be read decides. 1-5 has no vendor and is dropped in spite of its product; 1-6 is a
    // J-Link by vendor alone and keeps empty texts; 1-7 would need its product to be recognised,
    // so it is dropped although its serial number reads well.
    QTest::newRow("unreadable attributes")
        << QVector<FakeDevice>{{"1-5", {{"idVendor", unreadable}, {"product", "CMSIS-DAP"}}},
                               {"1-6",
                                {{"idVendor", "1366"},
                                 {"product", unreadable},
                                 {"serial", unreadable}}},
                               {"1-7",
                                {{"idVendor", "c251"}, {"product", unreadable}, {"serial", "S7"}}}}
        << "jlink|||1-6";
    // The devices are given in the reverse of the expected order. The J-Link has no product file
    // at all, which gives the same empty field as an unreadable one.
    QTest::newRow("sorted by bus path")
        << QVector<FakeDevice>{{"2-1", {{"idVendor", "1366"}, {"serial", "B"}}},
                               {"1-9",
                                {{"idVendor", "c251"}, {"product", "CMSIS-DAP"}, {"serial", "A"}}}}
        << "cmsis-dap|A|CMSIS-DAP|1-9\njlink|B||2-1";
}

void TestUsbProbes::lists_probes()
{
    QFETCH(QVector<FakeDevice>, devices);
    QFETCH(QString, expected);
    FakeSysfs sysfs;
    for (const FakeDevice &device : devices)
        QVERIFY(sysfs.add(device));
    // No "dev" folder exists in the tree. That does not disturb this comparison, since describe()
    // leaves out whether a probe is accessible.
    QCOMPARE(describe(platform::list_usb_probes(sysfs.root(), sysfs.root() + "/dev")), expected);
}

// The root exists but holds no bus/usb/devices, as on a system without USB; that must give an
// empty list and no error.
void TestUsbProbes::missing_devices_folder_lists_nothing()
{
    QTemporaryDir empty;
    const std::string root = QFile::encodeName(empty.path()).toStdString();
    QVERIFY(platform::list_usb_probes(root, root).empty());
}

// A fake tree may hold a FIFO where an attribute belongs: it is passed over, not waited on.
void TestUsbProbes::fifo_attribute_reads_as_unreadable_at_once()
{
    FakeSysfs sysfs;
    QVERIFY(sysfs.add({"1-1", {{"idVendor", "c251"}, {"product", "CMSIS-DAP"}}}));
    const QByteArray serial =
        QFile::encodeName(QString::fromStdString(sysfs.root()) + "/bus/usb/devices/1-1/serial");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a plain open would hang the test. Mode 0600 lets the owner read it, so it is
    // not passed over merely for lack of permission. The folder 1-1 must exist first, hence add()
    // before this.
    QCOMPARE(::mkfifo(serial.constData(), 0600), 0);
    QCOMPARE(describe(platform::list_usb_probes(sysfs.root(), sysfs.root() + "/dev")),
             QStringLiteral("cmsis-dap||CMSIS-DAP|1-1"));
}

// A probe whose device node refuses to open for reading and writing is not accessible; a node
// that opens, or one that is not there to try, says nothing against it.
void TestUsbProbes::device_node_tells_access()
{
    QString why_not;
    // Root opens files whatever their mode, which would turn the expected "no" answers into "yes".
    // Where the helper cannot change that, the test has nothing to measure and skips.
    if (!let_file_modes_bind_root(&why_not))
        QSKIP(qPrintable(why_not));
    FakeSysfs sysfs;
    // Bus and device number are decimal without padding, as sysfs has them; together they lead to
    // the device node.
    const auto probe = [](const QString &bus_path, const QString &serial, const QString &bus,
                          const QString &number) {
        return FakeDevice{bus_path,
                          {{"idVendor", "c251"},
                           {"product", "CMSIS-DAP"},
                           {"serial", serial},
                           {"busnum", bus},
                           {"devnum", number}}};
    };
    QVERIFY(sysfs.add(probe("1-1", "OPEN", "1", "5")));
    QVERIFY(sysfs.add(probe("1-2", "CLOSED", "1", "6")));
    QVERIFY(sysfs.add(probe("1-3", "READ_ONLY", "1", "7")));
    QVERIFY(sysfs.add(probe("1-4", "NO_NODE", "1", "8")));
    // A J-Link is recognised by another rule than the probes above, so this checks that access is
    // tried for it as well. It has no product file.
    QVERIFY(sysfs.add(
        {"2-1",
         {{"idVendor", "1366"}, {"serial", "JLINK_CLOSED"}, {"busnum", "2"}, {"devnum", "12"}}}));
    const QString dev = QString::fromStdString(sysfs.root()) + "/dev";
    // The node's path pads both numbers to three digits: busnum 1 and devnum 5 lead to
    // bus/usb/001/005, busnum 2 and devnum 12 to bus/usb/002/012.
    QVERIFY(QDir().mkpath(dev + "/bus/usb/001") && QDir().mkpath(dev + "/bus/usb/002"));
    // Device 8 on bus 1 is not in this list, so NO_NODE has no node to open. An empty permission
    // set denies even the owner.
    const QList<QPair<QString, QFile::Permissions>> nodes{
        {"001/005", QFile::ReadOwner | QFile::WriteOwner},
        {"001/006", {}},
        {"001/007", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther},
        {"002/012", {}}};
    for (const auto &[node, permissions] : nodes) {
        QFile file(dev + "/bus/usb/" + node);
        // Ordinary files take the place of the device nodes. The file is created while it may
        // still be written, and its permissions are set afterwards.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(permissions));
    }

    QStringList access;
    for (const platform::UsbProbe &found :
         platform::list_usb_probes(sysfs.root(), QFile::encodeName(dev).toStdString()))
        access << QString::fromStdString(found.serial) + (found.accessible ? " yes" : " no");
    // The order follows the bus paths 1-1 to 1-4 and then 2-1. READ_ONLY shows that being able to
    // read is not enough.
    QCOMPARE(access, (QStringList{"OPEN yes", "CLOSED no", "READ_ONLY no", "NO_NODE yes",
                                  "JLINK_CLOSED no"}));
}

QTEST_GUILESS_MAIN(TestUsbProbes)
#include "test_usb_probes.moc"
