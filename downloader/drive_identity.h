#pragma once

#include <QByteArray>
#include <QString>

// What the offline downloader reports as vendor and product: the SCSI vendor field
// "Kelvory " with its trailing blank, then the product field without its pad blanks.
inline const QString downloader_identity = QStringLiteral("Kelvory Downloader");

// One descriptor field as the identity takes it: its bytes up to the first NUL, the end of
// the field, or a blank that another blank follows. A single blank is kept.
QByteArray descriptor_field_text(const QByteArray &field);

// Vendor part then product part, at most 199 bytes (the identity buffer's room), as UTF-8.
QString identity_text(const QByteArray &vendor, const QByteArray &product);

// Exact, case-sensitive comparison with downloader_identity.
bool is_downloader_identity(const QByteArray &vendor, const QByteArray &product);
