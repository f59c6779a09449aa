#pragma once

#include <string>

namespace platform {

// The user's own configuration folder, without a trailing separator: $XDG_CONFIG_HOME (an
// absolute path), else ~/.config on Linux; the roaming application data folder on Windows.
// Empty when there is none.
std::string user_config_directory();

} // namespace platform
