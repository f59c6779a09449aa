/*
 * Scans for USB debug probes below two configurable roots and thins the result to one entry per
 * serial number.
 */
#include "server/probe_discovery.h"

#include <QFile>

#include <set>

namespace probe_discovery {

std::vector<platform::UsbProbe> attached_probes()
{
    const QString sysfs = qEnvironmentVariable("QZ_SYSFS_ROOT", QStringLiteral("/sys"));
    const QString dev = qEnvironmentVariable("QZ_DEV_ROOT", QStringLiteral("/dev"));
    return distinct(platform::list_usb_probes(QFile::encodeName(sysfs).toStdString(),
                                              QFile::encodeName(dev).toStdString()));
}

std::vector<platform::UsbProbe> distinct(const std::vector<platform::UsbProbe> &probes)
{
    std::vector<platform::UsbProbe> kept;
    std::set<std::string> serials;
    // The insert succeeds only for a serial not seen before. Serials "A", "", "A", "" keep the
    // first, second and fourth probe.
    for (const platform::UsbProbe &probe : probes)
        if (probe.serial.empty() || serials.insert(probe.serial).second)
            kept.push_back(probe);
    return kept;
}

} // namespace probe_discovery
