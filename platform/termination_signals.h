#pragma once

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP no longer end the process: each writes its number as
// one byte to a pipe, whose read end is returned (-1 when it cannot be set up), so that an event
// loop can end things in order.
// On Windows the console's control events (Ctrl+C, Ctrl+Break, the window closed, log-off,
// shut-down) take the place of the signals, and the read end is a loopback socket, the one
// kind of descriptor an event loop there can wait on.
int watch_termination_signals();

// Reads whatever the handler wrote, without waiting, so that the read end is quiet again;
// returns how many signals (console events on Windows) it held.
int drain_termination_signals(int descriptor);

} // namespace platform
