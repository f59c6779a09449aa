#pragma once

#include <string>

namespace platform {

// Folder of the running executable without a trailing separator; empty when unknown.
std::string executable_directory();

} // namespace platform
