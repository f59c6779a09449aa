// The probes attached to the simulated machine. QZSIM_PROBES=A,B,C names their serial numbers;
// without it one probe is attached, whose serial is default_serial.
#pragma once

#include <string>
#include <vector>

namespace qzsim {

struct Probes {
    static constexpr const char *default_serial = "QZSIM0001";

    std::vector<std::string> serials{default_serial};
    // The serials came from QZSIM_PROBES.
    bool named = false;

    static Probes from_environment();
    static Probes from_list(const std::string &comma_separated);
    bool has(const std::string &serial) const;
};

// Where a probe's chip keeps its state: the plain state file's path, "." and the serial
// (slashes in it turned into underscores).
std::string probe_state_path(const std::string &plain_path, const std::string &serial);

} // namespace qzsim
