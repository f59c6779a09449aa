/*
 * Builds the command-line options that several commands share, and moves the values of two of them
 * into the Invocation. The two readers return an empty string when all is well and the refusal
 * text otherwise, so a command's own read function can return their result directly.
 */
#include "cli/commands/shared_options.h"

#include "server/flash_commands.h"

namespace cli::commands {

QCommandLineOption image_address_option()
{
    return {QStringLiteral("address"), QStringLiteral("Load address of a .bin image."),
            QStringLiteral("ADDR")};
}

QCommandLineOption serial_scheme_option()
{
    return {QStringLiteral("serial-scheme"),
            QStringLiteral("Write the scheme's next serial number into the device."),
            QStringLiteral("NAME")};
}

QCommandLineOption skip_unchanged_option()
{
    return {QStringLiteral("skip-unchanged"),
            QStringLiteral("Erase and write only the flash sectors whose checksums on the "
                           "chip differ from the image's.")};
}

QCommandLineOption allow_protect_option()
{
    return {QStringLiteral("allow-protect"), QStringLiteral("Allow raising RDP to level 1.")};
}

QString take_image_address(const QCommandLineParser &parser, Invocation &run)
{
    // Without the option run.address is left as it was, and the file type is not looked at.
    if (!parser.isSet(QStringLiteral("address")))
        return QString();
    run.address = parse_number(parser.value(QStringLiteral("address")));
    if (!run.address)
        return QStringLiteral("--address takes a number, not \"%1\"")
            .arg(parser.value(QStringLiteral("address")));
    // Judges run.file, so the caller must have stored the file before calling this.
    if (!flash_commands::is_raw_binary_image(run.file))
        return QStringLiteral("--address applies to .bin images only");
    return QString();
}

QString take_serial_scheme(const QCommandLineParser &parser, Invocation &run)
{
    run.serial_scheme = parser.value(QStringLiteral("serial-scheme"));
    // value() is empty both when the option is absent and when its name is empty; isSet()
    // separates the second case, which is refused.
    if (parser.isSet(QStringLiteral("serial-scheme")) && run.serial_scheme.isEmpty())
        return QStringLiteral("--serial-scheme takes a scheme's name");
    return QString();
}

} // namespace cli::commands
