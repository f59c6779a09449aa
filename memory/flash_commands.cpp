/*
 * Composes server command lines as text and sends nothing itself. A path is quoted first, then
 * followed by a load address if its name marks it as a raw binary, then by the options asked for.
 * Each command ends in CR LF.
 */
#include "memory/flash_commands.h"

#include <QFileInfo>

namespace flash_commands {

bool is_raw_binary_image(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Only the last dot counts: "app.hex.bin" is raw, "app.bin.hex" is not, and a name without a
    // dot gives -1 and fails.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
}

QString quoted_path(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (const QChar c : path) {
        // The backslash must be escaped too, or one already in the path would take the next
        // character with it. The path a$b.bin becomes "a\$b.bin", quotes included.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QLatin1Char('$'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    return quoted;
}

namespace {

// " 0x08000000" for a raw binary image; nothing for images that carry their own addresses.
QString load_address(const QString &path, std::optional<quint32> address)
{
    // An address passed for any other kind of image is dropped here.
    if (!is_raw_binary_image(path))
        return QString();
    return QStringLiteral(" 0x%1").arg(address.value_or(raw_image_address), 8, 16,
                                       QLatin1Char('0'));
}

} // namespace

QString program_command(const QString &path, const ProgramOptions &options)
{
    // The text holds two commands: `targets` follows on a line of its own, whatever the options
    // are.
    return QStringLiteral("program ") + quoted_path(path) + load_address(path, options.address) +
           (options.verify ? QStringLiteral(" verify") : QString()) +
           (options.reset ? QStringLiteral(" reset") : QString()) +
           QStringLiteral("\r\ntargets\r\n");
}

QString verify_command(const QString &path, std::optional<quint32> address)
{
    return QStringLiteral("flash verify_image ") + quoted_path(path) + load_address(path, address) +
           QStringLiteral("\r\n");
}

QString erase_command()
{
    return QStringLiteral("flash erase_sector 0 0 last\r\n");
}

} // namespace flash_commands
