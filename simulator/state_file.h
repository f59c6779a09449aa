// Where the chip's state lives between runs, and writing it so that a kill at any moment
// leaves either the old or the new state, never a mix.
#pragma once

#include <string>
#include <vector>

namespace qzsim {

// $QZSIM_STATE, else $XDG_STATE_HOME (or ~/.local/state) + "/qz32f030-sim/chip.state".
std::string default_state_path();

bool read_state_file(const std::string &path, std::vector<uint8_t> &bytes);
// Writes a temporary file beside the target, flushes it to disk and renames it over.
bool write_state_file(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace qzsim
