#pragma once

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP no longer end the process: each writes its number as
// one byte to a pipe, whose read end is returned (-1 when it cannot be set up), so that an event
// loop can end things in order.
int watch_termination_signals();

} // namespace platform
