#include "server/flash_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace flash_commands {
namespace {

QString absolute(const QString &path)
{
    return QDir::current().absoluteFilePath(path);
}

// " 0x08000000" for a raw binary image; nothing for images that carry their own addresses.
QString load_address(const QString &path, std::optional<quint32> address)
{
    if (!is_raw_binary_image(path))
        return QString();
    return QStringLiteral(" 0x%1").arg(address.value_or(raw_image_address), 8, 16,
                                       QLatin1Char('0'));
}

QString program_text(const QString &path, const ProgramOptions &options)
{
    return QStringLiteral("program ") + quoted_path(path) + load_address(path, options.address) +
           (options.verify ? QStringLiteral(" verify") : QString()) +
           (options.reset ? QStringLiteral(" reset") : QString()) +
           QStringLiteral("\r\ntargets\r\n");
}

QString verify_text(const QString &path, std::optional<quint32> address)
{
    return QStringLiteral("flash verify_image ") + quoted_path(path) + load_address(path, address) +
           QStringLiteral("\r\n");
}

// The name the file system knows, when the path can be turned into one without loss.
bool file_system_name(const QString &path, QByteArray *bytes)
{
    *bytes = QFile::encodeName(path);
    return !bytes->contains('\0') && QFile::decodeName(*bytes) == path;
}

bool is_valid_utf8(const QByteArray &bytes)
{
    // Every malformed sequence decodes to U+FFFD, so only valid text comes back unchanged.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool lines_fit(const QString &command)
{
    const QStringList lines = command.split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        if (line.size() > max_command_line)
            return false;
    return true;
}

// "<verb> \"<path>\" 0x<address> bin\r\n" for a raw binary file of the tool's own; empty for a
// refused path. The type is named: a range's bytes may well look like the start of a HEX or
// ELF file.
QString raw_range_command(const QString &verb, const QString &path, quint32 address)
{
    if (!path_refusal(path, PathUse::Verify).isEmpty())
        return QString();
    const QString command = verb + QLatin1Char(' ') + quoted_path(absolute(path)) +
                            QStringLiteral(" 0x%1 bin\r\n").arg(address, 8, 16, QLatin1Char('0'));
    return lines_fit(command) ? command : QString();
}

} // namespace

bool is_raw_binary_image(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0;
}

QString tcl_quoted(const QByteArray &bytes)
{
    static const char hex_digits[] = "0123456789abcdef";
    QString quoted;
    quoted.reserve(bytes.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) {
            // Exactly two digits: the interpreter takes at most two after \x.
            quoted.append(QLatin1String("\\x"));
            quoted.append(QLatin1Char(hex_digits[byte >> 4]));
            quoted.append(QLatin1Char(hex_digits[byte & 0xf]));
            continue;
        }
        if (c == '\\' || c == '"' || c == '[' || c == ']' || c == '$')
            quoted.append(QLatin1Char('\\'));
        quoted.append(QLatin1Char(c));
    }
    quoted.append(QLatin1Char('"'));
    return quoted;
}

QString quoted_path(const QString &path)
{
    return tcl_quoted(QFile::encodeName(path));
}

bool survives_program_braces(const QByteArray &bytes)
{
    // The interpreter's reading of "{" + bytes + "}": a backslash takes the next byte with it,
    // so it neither opens nor closes; the word must end at the final brace and not before.
    int depth = 1;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\\') {
            if (++i == bytes.size())
                return false; // it would take the closing brace
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return false;
        }
    }
    return depth == 1;
}

QString path_refusal(const QString &path, PathUse use, const ProgramOptions &options)
{
    const QString full_path = absolute(path);
    QByteArray name;
    if (!file_system_name(full_path, &name) || !is_valid_utf8(name))
        return QStringLiteral("The file name is not valid UTF-8, so it can not be passed to the "
                              "debug server: ") +
               full_path;
    if (use == PathUse::Program && !survives_program_braces(name))
        return QStringLiteral("The braces { } in the file name do not pair, so the debug "
                              "server's program command would not find the file: ") +
               full_path;
    const QString command = use == PathUse::Program ? program_text(full_path, options)
                                                    : verify_text(full_path, std::nullopt);
    if (!lines_fit(command))
        return QStringLiteral("The file path is too long for the debug server's command line: ") +
               full_path;
    return QString();
}

QString temporary_folder_refusal(PathUse use, const ProgramOptions &options)
{
    // Named as QTemporaryDir names its folders, with a file name as long as those written.
    const QString folder = QDir::tempPath();
    const QString sample = folder + QLatin1Char('/') + QCoreApplication::applicationName() +
                           QStringLiteral("-XXXXXX/image-with-serial-number.hex");
    QByteArray name;
    QString why;
    if (!file_system_name(sample, &name) || !is_valid_utf8(name))
        why = QStringLiteral("its path is not valid UTF-8");
    else if (use == PathUse::Program && !survives_program_braces(name))
        why = QStringLiteral("the braces { } in its path do not pair, and the server's program "
                             "command reads them");
    else if (!path_refusal(sample, use, options).isEmpty())
        why = QStringLiteral("its path is too long for the server's command line");
    if (why.isEmpty())
        return QString();
    return QStringLiteral("the temporary folder %1 cannot pass files to the debug server: %2; "
                          "set TMPDIR to another folder")
        .arg(folder, why);
}

QString program_command(const QString &path, const ProgramOptions &options)
{
    if (!path_refusal(path, PathUse::Program, options).isEmpty())
        return QString();
    return program_text(absolute(path), options);
}

QString verify_command(const QString &path, std::optional<quint32> address)
{
    if (!path_refusal(path, PathUse::Verify).isEmpty())
        return QString();
    return verify_text(absolute(path), address);
}

QString compare_command(const QString &path, std::optional<quint32> address)
{
    if (!path_refusal(path, PathUse::Verify).isEmpty())
        return QString();
    return QStringLiteral("verify_image ") + quoted_path(absolute(path)) +
           load_address(path, address) + QStringLiteral("\r\n");
}

QString checksum_command(const QString &path, quint32 address)
{
    return raw_range_command(QStringLiteral("verify_image_checksum"), path, address);
}

QString compare_range_command(const QString &path, quint32 address)
{
    return raw_range_command(QStringLiteral("verify_image"), path, address);
}

QString write_range_command(const QString &path, quint32 address)
{
    return raw_range_command(QStringLiteral("flash write_image"), path, address);
}

QString erase_sectors_command(int first, int last)
{
    return QStringLiteral("flash erase_sector 0 %1 %2\r\n").arg(first).arg(last);
}

QString erase_command()
{
    return QStringLiteral("flash erase_sector 0 0 last\r\n");
}

} // namespace flash_commands
