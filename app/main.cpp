/*
 * Starts the tool: the command line becomes a set of start options, which either end the process
 * with an exit code or lead to the main window and its event loop. A request for help or version
 * is answered under a plain core application, before any QApplication is made.
 */
#include "app/mainwindow.h"
#include "app/start_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

namespace {

// Reads the command line; prints and returns an exit code when the tool is not to start.
int handle_command_line(const StartOptions &options, QCommandLineParser &parser)
{
    switch (options.action) {
    case StartOptions::Action::ShowHelp:
        parser.showHelp(0); // exits
    case StartOptions::Action::ShowVersion:
        parser.showVersion(); // exits
    case StartOptions::Action::Fail:
        std::fprintf(stderr, "%s\n\n%s", qPrintable(options.error), qPrintable(parser.helpText()));
        return 1;
    case StartOptions::Action::Run:
        break;
    }
    // Not an exit code: main() takes a negative value as leave to start, while 0 and above end the
    // process.
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    set_application_identity();
    QCommandLineParser parser;
    describe_command_line(parser);

    // Help and version are printed without a display.
    if (asks_for_help_or_version(argc, argv)) {
        QCoreApplication application(argc, argv);
        return handle_command_line(
            read_start_options(parser, application.arguments(), QDir::currentPath()), parser);
    }

    QApplication application(argc, argv);
    const StartOptions options =
        read_start_options(parser, application.arguments(), QDir::currentPath());
    const int exit_code = handle_command_line(options, parser);
    if (exit_code >= 0)
        return exit_code;

    MainWindow window;
    window.show();
    // An image named on the command line takes the same way in as one chosen in the dialog.
    if (!options.image_path.isEmpty())
        window.open_image_file(options.image_path);
    return application.exec();
}
