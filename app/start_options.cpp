/*
 * Turns the command line into a StartOptions value and leaves acting on it to the caller. The
 * parser must first be given its options by describe_command_line, since read_start_options asks
 * it for "help" and "version" by name. A separate check scans the raw arguments and needs neither
 * parser nor application object.
 */
#include "app/start_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstring>

void set_application_identity()
{
    QCoreApplication::setApplicationName(QStringLiteral("QZ-Vade32"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QZ_VERSION));
}

void describe_command_line(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral(QZ_PRODUCT_TITLE ": programs, verifies and erases the flash of the "
                                        "qz32f030 through a debug probe."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("Program image to open at start (.bin, .hex, .elf, .axf)."),
        QStringLiteral("[file]"));
}

StartOptions read_start_options(QCommandLineParser &parser, const QStringList &arguments,
                                const QString &working_directory)
{
    StartOptions options;
    // parse() reports a bad option through its return value, where process() would end the
    // program.
    if (!parser.parse(arguments)) {
        options.action = StartOptions::Action::Fail;
        options.error = parser.errorText();
        return options;
    }
    // Tested before the files are counted, so "--help a.hex b.hex" shows the help instead of
    // failing.
    if (parser.isSet(QStringLiteral("help"))) {
        options.action = StartOptions::Action::ShowHelp;
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.action = StartOptions::Action::ShowVersion;
        return options;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        options.action = StartOptions::Action::Fail;
        options.error = QStringLiteral("Only one image file can be opened at start.");
        return options;
    }
    // "fw/../a.hex" given in /work becomes /work/a.hex, and an absolute path keeps its place. An
    // empty argument counts as no file.
    if (!files.isEmpty() && !files.first().isEmpty())
        options.image_path =
            QDir::cleanPath(QDir(working_directory).absoluteFilePath(files.first()));
    return options;
}

bool asks_for_help_or_version(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}
