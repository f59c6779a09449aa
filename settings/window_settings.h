#pragma once

#include "settings/debugger_settings.h"

#include <QRect>
#include <QString>

#include <optional>

// The main window as the user left it, kept in the settings file's "[window]" section: the
// normal (not maximized) rectangle as keys x, y, width and height, and whether it was
// maximized ("maximized", true or false).
struct WindowPlacement {
    QRect normal;
    bool maximized = false;
};

// Nothing when a key is missing or not a number, or the size is not positive.
std::optional<WindowPlacement> read_window_placement(const QString &path = settings_file_path());
bool write_window_placement(const WindowPlacement &placement,
                            const QString &path = settings_file_path());

// The language of the option bytes editor's item texts ("[window]", key "option_texts"):
// Chinese, as on the chip's sheet, unless English was chosen.
enum class OptionTexts { Chinese, English };
// "zh" or "en"; anything else reads as Chinese.
OptionTexts read_option_texts(const QString &path = settings_file_path());
bool write_option_texts(OptionTexts texts, const QString &path = settings_file_path());
