/*
 * Turns the window's rectangle, its maximized flag and the option text language into strings of
 * one settings section and back. The rectangle is accepted only as a whole, while the flag and the
 * language fall back to a default.
 */
#include "settings/window_settings.h"

#include "settings/settings_file.h"

namespace {

const QString window_section = QStringLiteral("window");
const QString option_texts_key = QStringLiteral("option_texts");

// toInt must accept the whole text, so a missing key (empty text), "12px" or a number beyond int
// gives nothing rather than 0.
std::optional<int> read_number(const QString &path, const char *key)
{
    bool ok = false;
    const int value = read_settings_value(path, window_section, QLatin1String(key)).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<WindowPlacement> read_window_placement(const QString &path)
{
    const auto x = read_number(path, "x");
    const auto y = read_number(path, "y");
    const auto width = read_number(path, "width");
    const auto height = read_number(path, "height");
    // Only the size must be positive: x = -1200 is kept, as a monitor left of the main one has
    // negative coordinates.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    WindowPlacement placement;
    placement.normal = QRect(*x, *y, *width, *height);
    // Any other text just means not maximized; the rectangle is still returned.
    placement.maximized = read_settings_value(path, window_section, QStringLiteral("maximized")) ==
                          QLatin1String("true");
    return placement;
}

bool write_window_placement(const WindowPlacement &placement, const QString &path)
{
    const QRect &r = placement.normal;
    return write_settings_values(
        path, window_section,
        {{QStringLiteral("x"), QString::number(r.x())},
         {QStringLiteral("y"), QString::number(r.y())},
         {QStringLiteral("width"), QString::number(r.width())},
         {QStringLiteral("height"), QString::number(r.height())},
         {QStringLiteral("maximized"),
          placement.maximized ? QStringLiteral("true") : QStringLiteral("false")}});
}

OptionTexts read_option_texts(const QString &path)
{
    return read_settings_value(path, window_section, option_texts_key) == QLatin1String("en")
               ? OptionTexts::English
               : OptionTexts::Chinese;
}

bool write_option_texts(OptionTexts texts, const QString &path)
{
    return write_settings_values(
        path, window_section,
        {{option_texts_key,
          texts == OptionTexts::English ? QStringLiteral("en") : QStringLiteral("zh")}});
}
