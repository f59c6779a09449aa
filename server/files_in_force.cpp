/*
 * Words the tool's current choice of files as two lines of text. A single per_user result picks
 * both the script's path and its explanation, so the two agree. The settings path comes ready from
 * settings_file_path; only its reason is worked out here.
 */
#include "server/files_in_force.h"

#include "server/openocd_launch.h"
#include "settings/debugger_settings.h"
#include "settings/tool_files.h"

#include <QDir>

namespace files_in_force {

QStringList lines()
{
    const bool per_user = tool_files::per_user();
    QString settings_why = QStringLiteral("beside the program");
    // Tested first, so the variable is the reason given even when per_user holds too; set but
    // empty counts as unset.
    if (!qEnvironmentVariable("QZ_VADE32_SETTINGS").isEmpty())
        settings_why = QStringLiteral("named by QZ_VADE32_SETTINGS");
    else if (per_user)
        settings_why = QStringLiteral("per user: the program's folder %1 cannot be written")
                           .arg(QDir::toNativeSeparators(app_directory()));
    const QString script = per_user
                               ? tool_files::user_scripts_folder() + QStringLiteral("/config.tcl")
                               : openocd_launch::config_script_path(app_directory());
    // Passing both values to one arg call keeps a "%2" inside a path from being replaced.
    return {QStringLiteral("settings file: %1 (%2)")
                .arg(QDir::toNativeSeparators(settings_file_path()), settings_why),
            QStringLiteral("config.tcl: %1 (%2)")
                .arg(QDir::toNativeSeparators(script),
                     per_user ? QStringLiteral("per user, searched before the debug server's "
                                               "own scripts")
                              : QStringLiteral("among the debug server's scripts"))};
}

} // namespace files_in_force
