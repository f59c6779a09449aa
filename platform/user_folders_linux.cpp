#include "platform/user_folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

std::string user_config_directory()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    // A service started without HOME still has a home in the user database.
    if (const passwd *user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
        return std::string(user->pw_dir) + "/.config";
    return {};
}

} // namespace platform
