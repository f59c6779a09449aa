#pragma once

#include "settings/debugger_settings.h"

#include <QString>

// Target > Skip Unchanged, kept in the settings file's [program] section: when true, Program
// writes nothing to a chip that already holds the image. False (the default) always writes.
bool read_skip_unchanged(const QString &path = settings_file_path());
void write_skip_unchanged(bool skip_unchanged, const QString &path = settings_file_path());
