// The USB device list as Windows keeps it, read into probes: device instance ids taken apart,
// composite devices' functions joined to their device, and the rules that make a probe.
#include "platform/usb_device_list.h"

#include <QtTest>

namespace {

// Flattens a parsed id into one line, so that a single compare covers whether it parsed and what
// each printed field holds. Vendor and product come out as four zero-padded lower-case hex digits,
// 0x0D28 as "0d28", and the interface in decimal, -1 where the id names none.
QString describe(const std::optional<platform::UsbInstanceId> &id)
{
    if (!id)
        return QStringLiteral("none");
    // The two texts go in through one arg() call, which replaces both places in a single pass: a
    // "%" and digit inside the instance is not taken for a place of its own.
    return QStringLiteral("%1:%2 mi=%3 instance=%4 serial=%5")
        .arg(id->vendor, 4, 16, QLatin1Char('0'))
        .arg(id->product, 4, 16, QLatin1Char('0'))
        .arg(id->interface)
        .arg(QString::fromStdString(id->instance), QString::fromStdString(id->serial));
}

// Keeps the vector's order, so comparing the text also checks how the probes were sorted. No
// probes give an empty string, which is what the rows expecting nothing compare with.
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

using Entries = std::vector<platform::UsbDeviceEntry>;
// Lets QTest::addColumn and QFETCH carry the type; the macro has to stand outside every namespace.
Q_DECLARE_METATYPE(Entries)

class TestUsbDeviceList : public QObject {
    Q_OBJECT

private slots:
    void instance_ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("read");
        QTest::newRow("device with a serial number")
            << "USB\\VID_0D28&PID_0204\\0240000032044E45"
            << "0d28:0204 mi=-1 instance=0240000032044E45 serial=0240000032044E45";
        // Letter case must not matter in the keywords, and the serial number stays text: read as a
        // number it would lose its leading zeros.
        QTest::newRow("J-Link, names in lower case")
            << "usb\\vid_1366&pid_0105\\000260112233"
            << "1366:0105 mi=-1 instance=000260112233 serial=000260112233";
        QTest::newRow("device without a serial number: Windows made the instance up")
            << "USB\\VID_C251&PID_F001\\5&1A2B3C4D&0&2"
            << "c251:f001 mi=-1 instance=5&1A2B3C4D&0&2 serial=";
        // MI_03 is read as the number 3. The instance belongs to the function, so it is kept but
        // not offered as a serial number.
        QTest::newRow("function of a composite device")
            << "USB\\VID_0D28&PID_0204&MI_03\\7&2A3B4C5D&0&0003"
            << "0d28:0204 mi=3 instance=7&2A3B4C5D&0&0003 serial=";
        QTest::newRow("root hub") << "USB\\ROOT_HUB30\\4&1F2E3D4C&0&0"
                                  << "none";
        // Vendor, product and function are well formed here; the part before the first backslash
        // alone rules the id out.
        QTest::newRow("another bus") << "HID\\VID_0D28&PID_0204&MI_03\\8&1&0&0000"
                                     << "none";
        QTest::newRow("no instance") << "USB\\VID_0D28&PID_0204\\"
                                     << "none";
        QTest::newRow("short vendor") << "USB\\VID_D28&PID_0204\\X"
                                      << "none";
        QTest::newRow("not hex") << "USB\\VID_0D2G&PID_0204\\X"
                                 << "none";
        // A field the parser does not know refuses the whole id instead of being skipped.
        QTest::newRow("unknown field") << "USB\\VID_0D28&PID_0204&REV_0100\\X"
                                       << "none";
        QTest::newRow("too many parts") << "USB\\VID_0D28&PID_0204\\A\\B"
                                        << "none";
        QTest::newRow("empty") << ""
                               << "none";
    }
    void instance_ids()
    {
        QFETCH(QString, id);
        QFETCH(QString, read);
        QCOMPARE(describe(platform::parse_usb_instance_id(id.toStdString())), read);
    }

    // Each entry gives, in order, its instance id, the instance id of its parent (empty for a
    // device), its text and its location. The expected rows are driver, serial number, product and
    // bus path.
    void probes_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("probes");
        const std::string daplink = "USB\\VID_0D28&PID_0204\\0240000032044E45";
        QTest::newRow("DAPLink: CMSIS-DAP in its product")
            << Entries{{daplink, "", "DAPLink CMSIS-DAP", "Port_#0002.Hub_#0001"},
                       {"USB\\VID_0D28&PID_0204&MI_00\\7&1&0&0000", daplink, "Mass Storage", ""}}
            << "cmsis-dap|0240000032044E45|DAPLink CMSIS-DAP|Port_#0002.Hub_#0001";
        // "LU Debugger" says nothing of CMSIS-DAP, so the device becomes a probe through the text
        // of its MI_00 function. The product reported is still the device's own, and so is the
        // location.
        QTest::newRow("CMSIS-DAP v2 named by one function only")
            << Entries{{"USB\\VID_C251&PID_F00A\\A2", "", "LU Debugger", "Port_#0001.Hub_#0003"},
                       {"USB\\VID_C251&PID_F00A&MI_00\\7&9&0&0000", "USB\\VID_C251&PID_F00A\\A2",
                        "CMSIS-DAP v2", ""},
                       {"USB\\VID_C251&PID_F00A&MI_01\\7&9&0&0001", "USB\\VID_C251&PID_F00A\\A2",
                        "CDC", ""}}
            << "cmsis-dap|A2|LU Debugger|Port_#0001.Hub_#0003";
        // Both devices share vendor and product, so only the parent id can tell them apart. It is
        // in lower case here and must still match A2; A1 gets no function and is left out.
        QTest::newRow("a function joins its own device, not another of the same kind")
            << Entries{{"USB\\VID_C251&PID_F00A\\A1", "", "LU Debugger", ""},
                       {"USB\\VID_C251&PID_F00A\\A2", "", "LU Debugger", ""},
                       {"USB\\VID_C251&PID_F00A&MI_00\\7&9&0&0000", "usb\\vid_c251&pid_f00a\\a2",
                        "CMSIS-DAP v2", ""}}
            << "cmsis-dap|A2|LU Debugger|";
        QTest::newRow("J-Link by vendor, whatever its texts")
            << Entries{{"USB\\VID_1366&PID_0105\\000260112233", "", "J-Link", "Port_#0003"},
                       {"USB\\VID_1366&PID_0105&MI_00\\7&5&0&0000",
                        "USB\\VID_1366&PID_0105\\000260112233", "BULK interface", ""}}
            << "jlink|000260112233|J-Link|Port_#0003";
        QTest::newRow("probe without a serial number")
            << Entries{{"USB\\VID_C251&PID_F001\\5&1A2B3C4D&0&2", "", "CMSIS-DAP", ""}}
            << "cmsis-dap||CMSIS-DAP|";
        // The last two entries carry the right text and are still refused, the hub because its id
        // has no vendor and product, the other because it is not on the USB bus.
        QTest::newRow("unrelated devices, hubs and other buses")
            << Entries{{"USB\\VID_046D&PID_C31C\\6&3&0&1", "", "USB Keyboard", ""},
                       {"USB\\ROOT_HUB30\\4&1&0&0", "", "CMSIS-DAP", ""},
                       {"HID\\VID_0D28&PID_0204&MI_03\\8&1&0&0000", "", "CMSIS-DAP", ""}}
            << "";
        // The parent A9 is not among the entries, so there is no device to report.
        QTest::newRow("a function alone makes no probe")
            << Entries{{"USB\\VID_C251&PID_F00A&MI_00\\7&9&0&0000", "USB\\VID_C251&PID_F00A\\A9",
                        "CMSIS-DAP v2", ""}}
            << "";
        // The entries come in as B, then A; the id with VID_0D28 sorts before the one with
        // VID_1366, so the output is the other way round.
        QTest::newRow("listed by instance id")
            << Entries{{"USB\\VID_1366&PID_0105\\B", "", "J-Link", ""},
                       {"USB\\VID_0D28&PID_0204\\A", "", "CMSIS-DAP", ""}}
            << "cmsis-dap|A|CMSIS-DAP|\njlink|B|J-Link|";
    }
    void probes()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, probes);
        QCOMPARE(describe(platform::probes_from_usb_devices(entries)), probes);
    }
};

QTEST_GUILESS_MAIN(TestUsbDeviceList)
#include "test_usb_device_list.moc"
