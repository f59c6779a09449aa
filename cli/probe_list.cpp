#include "cli/probe_list.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace probe_list {

std::vector<platform::UsbProbe> attached_probes()
{
    const QString root = qEnvironmentVariable("QZ_SYSFS_ROOT", QStringLiteral("/sys"));
    return distinct(platform::list_usb_probes(QFile::encodeName(root).toStdString()));
}

std::vector<platform::UsbProbe> distinct(const std::vector<platform::UsbProbe> &probes)
{
    std::vector<platform::UsbProbe> kept;
    std::set<std::string> serials;
    for (const platform::UsbProbe &probe : probes)
        if (probe.serial.empty() || serials.insert(probe.serial).second)
            kept.push_back(probe);
    return kept;
}

QString escaped(const std::string &text)
{
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        if (c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString lines(const std::vector<platform::UsbProbe> &probes)
{
    const auto field = [](const std::string &text) {
        return text.empty() ? QStringLiteral("-") : escaped(text);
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
