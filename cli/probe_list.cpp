#include "cli/probe_list.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace probe_list {

std::vector<platform::UsbProbe> attached_probes()
{
    const QString root = qEnvironmentVariable("QZ_SYSFS_ROOT", QStringLiteral("/sys"));
    return platform::list_usb_probes(QFile::encodeName(root).toStdString());
}

QString lines(const std::vector<platform::UsbProbe> &probes)
{
    const auto field = [](const std::string &text) {
        return text.empty() ? QStringLiteral("-") : QString::fromStdString(text);
    };
    QString text;
    for (const platform::UsbProbe &probe : probes)
        text += QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(field(probe.driver), field(probe.serial), field(probe.product),
                         field(probe.bus_path));
    return text;
}

QByteArray json(const std::vector<platform::UsbProbe> &probes)
{
    QJsonArray array;
    for (const platform::UsbProbe &probe : probes)
        array.append(
            QJsonObject{{QStringLiteral("driver"), QString::fromStdString(probe.driver)},
                        {QStringLiteral("serial"), QString::fromStdString(probe.serial)},
                        {QStringLiteral("product"), QString::fromStdString(probe.product)},
                        {QStringLiteral("bus_path"), QString::fromStdString(probe.bus_path)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace probe_list
