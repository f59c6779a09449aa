/*
 * Joins a device's raw vendor and product fields into one text and compares it with the expected
 * identity.
 */
#include "downloader/drive_identity.h"

namespace {
constexpr int identity_room = 199;
}

QByteArray descriptor_field_text(const QByteArray &field)
{
    QByteArray text;
    for (int i = 0; i < field.size(); ++i) {
        const char byte = field.at(i);
        if (byte == '\0')
            break;
        // The blank ending "Kelvory " is the field's last byte, so it stays and separates the two
        // parts.
        if (byte == ' ' && i + 1 < field.size() && field.at(i + 1) == ' ')
            break;
        text.append(byte);
    }
    return text;
}

QString identity_text(const QByteArray &vendor, const QByteArray &product)
{
    const QByteArray text = descriptor_field_text(vendor) + descriptor_field_text(product);
    return QString::fromUtf8(text.left(identity_room));
}

bool is_downloader_identity(const QByteArray &vendor, const QByteArray &product)
{
    return identity_text(vendor, product) == downloader_identity;
}
