// Where the chip's state lives between runs, and writing it so that a kill at any moment
// leaves either the old or the new state, never a mix.
#pragma once

#include <string>
#include <vector>

namespace qzsim {

// $QZSIM_STATE, else $XDG_STATE_HOME (or ~/.local/state) + "/qz32f030-sim/chip.state".
std::string default_state_path();

// Reads the state file whole. A missing file gives no bytes and is no error (a new chip);
// false, with `problem` saying why, for a file that is there but cannot be read: a folder,
// a FIFO, an unreadable or oversized file.
bool read_state_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &problem);
// Creates the folder and replaces the file whole (the tool's own file_replace: a temporary
// file beside the target, synced, renamed over it); false, with `problem`, when it could not.
bool write_state_file(const std::string &path, const std::vector<uint8_t> &bytes,
                      std::string &problem);

} // namespace qzsim
