#pragma once

#include <QByteArray>
#include <QString>

// Sixteen bytes a line: "08000000  00 01 02 ... 0f  |................|".
QString hex_dump(quint32 address, const QByteArray &bytes);
