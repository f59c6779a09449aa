#pragma once

#include "settings/debugger_settings.h"

#include <QString>

// How the File tab shows an image, kept in the settings file beside the adapter settings:
// true for the image at its flash addresses, false (the default) for the file's bytes.
bool read_flash_image_view(const QString &path = settings_file_path());
void write_flash_image_view(bool flash_image, const QString &path = settings_file_path());
