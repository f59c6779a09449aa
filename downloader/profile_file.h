#pragma once

#include <QString>

// The downloader's configuration file goes through these two, with the private-profile
// rules of the platform layer. Names and values are UTF-8 in the file.

// The key's value, cut to fit a buffer of `length` characters (at most `length` - 1 kept);
// empty when the file or the key is missing.
QString read_profile_string(const QString &file, const QString &section, const QString &key,
                            int length);

// Sets one key, creating the file or the section when missing. False when the file could
// not be written.
bool write_profile_string(const QString &file, const QString &section, const QString &key,
                          const QString &value);
