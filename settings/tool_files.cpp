/*
 * Chooses between the executable's folder and the user's configuration folder. per_user() settles
 * the choice, and both path functions follow it, so settings and scripts never end up split
 * between the two.
 */
#include "settings/tool_files.h"

#include "platform/user_folders.h"
#include "platform/writable_folder.h"
#include "settings/debugger_settings.h"

#include <QFile>

namespace tool_files {

// The write test runs first; user_folder() matters only once it fails.
bool per_user()
{
    // Whether a copy is installed does not change while it runs.
    static const bool installed =
        !platform::folder_is_writable(QFile::encodeName(app_directory()).toStdString()) &&
        !user_folder().isEmpty();
    return installed;
}

QString user_folder()
{
    const QString config = QFile::decodeName(platform::user_config_directory().c_str());
    return config.isEmpty() ? QString() : config + QStringLiteral("/qz-vade32");
}

QString default_settings_file()
{
    return (per_user() ? user_folder() : app_directory()) + QStringLiteral("/QZ-Vade32.ini");
}

QString user_scripts_folder()
{
    return per_user() ? user_folder() + QStringLiteral("/scripts") : QString();
}

} // namespace tool_files
