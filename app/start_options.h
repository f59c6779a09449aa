#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The tool's command line: "QZ-Vade32 [options] [file]".
struct StartOptions {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    QString image_path; // absolute; empty when none was named
    QString error;      // for Fail
};

// The name and version that --version prints and the help names.
void set_application_identity();

// Describes the options and the one positional file to `parser`.
void describe_command_line(QCommandLineParser &parser);

// Reads `arguments` (the program name first) relative to `working_directory`.
StartOptions read_start_options(QCommandLineParser &parser, const QStringList &arguments,
                                const QString &working_directory);

// Whether the arguments ask only for help or the version, which need no display.
bool asks_for_help_or_version(int argc, char *argv[]);
