#pragma once

#include <cstdint>

namespace platform {

// Asks the process `pid` to end: politely, so that it can close what it holds, or hard, at
// once. Does not wait for it to end.
void end_process(std::int64_t pid, bool hard);

} // namespace platform

namespace platform {

// For a child between fork and exec: it is asked to end (as by end_process) when the thread
// that started it ends, even when that thread's process is killed or crashes.
void end_with_parent();

// For the parent, right after starting the child `pid`: where the child cannot arrange the
// above itself (Windows), the parent ties the child's end to its own. Nothing to do on Linux.
void end_with_this_process(std::int64_t pid);

} // namespace platform

namespace platform {

// For a child between fork and exec: puts it in a process group of its own, so that a
// terminal's Ctrl+C reaches only the tool, which then ends the child itself.
void leave_terminal_group();

} // namespace platform
