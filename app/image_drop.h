#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The image a drag onto the main window brings: the first local file among `urls` whose
// kind File > Open offers (.bin, .hex, .elf, .axf, .s19, .srec, .mot, any letter case); empty
// when none.
QString dropped_image_path(const QList<QUrl> &urls);
