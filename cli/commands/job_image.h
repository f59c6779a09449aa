#pragma once

#include "cli/command_line.h"
#include "server/flash_commands.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// The files program, verify and write jobs read, checked before a server starts for them.
namespace cli::commands {

// Why `path` cannot be read: missing, no regular file, unreadable; empty when it can.
QString unreadable_reason(const QString &path);

// What --address, --no-verify, --no-reset and --skip-unchanged ask of the server's program.
flash_commands::ProgramOptions program_options(const Invocation &run);

// The image a program or verify job hands the server.
class JobImage {
public:
    // Checks the user's image for `use` and lays out what the server reads; why not, when it
    // cannot be used.
    QString prepare(const Invocation &run, flash_commands::PathUse use);

    // The user's file, its full path: the server runs in a folder of its own.
    const QString &path() const { return user_path; }
    // What the server reads: the user's file, or a private copy the server can read.
    const QString &server_path() const { return for_server; }
    // A copy made from it (with a serial number) that the server reads instead, living in
    // `folder` as long as this image.
    void replace_for_server(const QString &path, std::unique_ptr<QTemporaryDir> folder);

private:
    QString user_path;
    QString for_server;
    std::unique_ptr<QTemporaryDir> private_folder;
};

} // namespace cli::commands
