// The peers a port can take, by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "peer.h"

namespace sim {

// "absent" is no peer at all: the port has no device entry.
inline constexpr std::string_view kAbsentPeer = "absent";

struct PeerEntry {
  const char* name;
  PeerFactory make;
  const char* usage;  // its options, for the help text
};

const std::vector<PeerEntry>& peer_table();

// One line per peer and "absent": its name, what it is and its options.
std::string peer_help(const std::string& indent);

// Makes the named peer with its options; null with error set when the name or an
// option is wrong (the error names the valid peers or that peer's options).
std::unique_ptr<Peer> make_peer(std::string_view name, std::vector<std::string> options,
                                std::string& error);

}  // namespace sim
