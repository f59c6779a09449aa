#pragma once

#include <string>

namespace platform {

// Whether files can be made in `folder`, tried for real: a probe file is created there and
// removed again. Modes, a read-only mount, access lists and whatever else stands in the way
// count alike, for root too.
bool folder_is_writable(const std::string &folder);

} // namespace platform
