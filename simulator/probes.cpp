/*
 * Parses a comma-separated list of serial numbers into the attached probes, falling back to the
 * default probe when the list names none, and derives a separate state path for each serial.
 */
#include "probes.h"

#include <algorithm>
#include <cstdlib>

namespace qzsim {

Probes Probes::from_environment()
{
    const char *list = std::getenv("QZSIM_PROBES");
    return list ? from_list(list) : Probes{};
}

Probes Probes::from_list(const std::string &comma_separated)
{
    Probes probes;
    probes.serials.clear();
    size_t start = 0;
    while (start <= comma_separated.size()) {
        size_t end = comma_separated.find(',', start);
        if (end == std::string::npos)
            end = comma_separated.size();
        std::string serial = comma_separated.substr(start, end - start);
        // For a blank entry the search finds nothing and the whole string is erased; the next line
        // then erases from 0, which is valid on an empty string. "A, ,B" thus gives A and B.
        serial.erase(0, serial.find_first_not_of(" \t"));
        serial.erase(serial.find_last_not_of(" \t") + 1);
        if (!serial.empty())
            probes.serials.push_back(serial);
        start = end + 1;
    }
    // A list of only commas and blanks counts as unset, with named left false.
    if (probes.serials.empty())
        return Probes{};
    probes.named = true;
    return probes;
}

bool Probes::has(const std::string &serial) const
{
    return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

std::string probe_state_path(const std::string &plain_path, const std::string &serial)
{
    if (plain_path.empty())
        return plain_path;
    // A slash would put the file into another folder; the state stays beside the plain file.
    std::string name = serial;
    std::replace(name.begin(), name.end(), '/', '_');
    return plain_path + "." + name;
}

} // namespace qzsim
