/*
 * Turns the image path of a command line into the two paths a job works with: the user's full path
 * and the path the server reads. prepare() sets both, running its checks in order and stopping at
 * the first reason for refusal. replace_for_server() may later swap the server's path alone.
 */
#include "cli/commands/job_image.h"

#include "cli/image_check.h"
#include "memory/server_image.h"

#include <QFile>
#include <QFileInfo>

namespace cli::commands {

QString unreadable_reason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file: ") + path;
    if (!info.isFile())
        return QStringLiteral("not a regular file: ") + path;
    // Only opening the file shows whether it can be read; the destructor closes it again.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return QString();
}

flash_commands::ProgramOptions program_options(const Invocation &run)
{
    flash_commands::ProgramOptions options;
    options.address = run.address;
    options.verify = run.verify;
    options.reset = run.reset;
    options.preverify = run.skip_unchanged;
    return options;
}

QString JobImage::prepare(const Invocation &run, flash_commands::PathUse use)
{
    // The image must be there and readable before a server is started for it.
    if (const QString reason = unreadable_reason(run.file); !reason.isEmpty())
        return reason;
    user_path = QFileInfo(run.file).absoluteFilePath();
    if (const QString refusal = flash_commands::path_refusal(user_path, use, program_options(run));
        !refusal.isEmpty())
        return refusal;
    if (const QString refused = image_check::refusal(user_path, run.address); !refused.isEmpty())
        return refused;
    QString error;
    for_server = server_image::path_for_server(user_path, private_folder, &error);
    // An empty server path marks the failure, and only then does `error` count.
    return for_server.isEmpty() ? error : QString();
}

void JobImage::replace_for_server(const QString &path, std::unique_ptr<QTemporaryDir> folder)
{
    for_server = path;
    // The move deletes the folder held before, with its files, so `for_server` must not point into
    // that one any more.
    private_folder = std::move(folder);
}

} // namespace cli::commands
