// The device entries the simulator links ($ROOT/dev/COMn -> a pty or a host tty).
#pragma once

#include <string>

namespace sim {

// Removes the link at `entry` only while it still points at `target`: a link or
// file that someone else put there stays.
void remove_link_to(const std::string& entry, const std::string& target);

}  // namespace sim
