/*
 * Turns a list of USB probes into tab-separated text or one compact JSON array. The text form
 * escapes each field before joining it, while the JSON form takes the strings unescaped and leaves
 * quoting to Qt's writer. No state is kept between calls.
 */
#include "cli/probe_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace probe_list {

QString escaped(const std::string &text)
{
    QString shown;
    for (const QChar c : QString::fromStdString(text)) {
        // Doubling keeps the output unambiguous: a real tab reads \x09, while a device text that
        // literally holds \x09 reads \\x09.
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
    // The single multi-argument arg() call fills its places in one pass, so a "%1" inside a
    // product name is not taken for a placeholder.
    for (const platform::UsbProbe &probe : probes)
        text += QStringLiteral("%1\t%2\t%3\t%4%5\n")
                    .arg(field(probe.driver), field(probe.serial), field(probe.product),
                         field(probe.bus_path),
                         probe.accessible ? QString() : QStringLiteral("\tnot accessible"));
    return text;
}

// An empty field stays an empty string here instead of "-", and no probes give "[]".
QByteArray json(const std::vector<platform::UsbProbe> &probes)
{
    QJsonArray array;
    for (const platform::UsbProbe &probe : probes)
        array.append(
            QJsonObject{{QStringLiteral("driver"), QString::fromStdString(probe.driver)},
                        {QStringLiteral("serial"), QString::fromStdString(probe.serial)},
                        {QStringLiteral("product"), QString::fromStdString(probe.product)},
                        {QStringLiteral("bus_path"), QString::fromStdString(probe.bus_path)},
                        {QStringLiteral("accessible"), probe.accessible}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace probe_list
