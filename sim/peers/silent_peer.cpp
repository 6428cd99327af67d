// A port with nothing attached that answers: bytes go nowhere.
#include "peer.h"

namespace sim {

namespace {

class SilentPeer : public Peer {
 public:
  void received(PeerLink&, std::span<const uint8_t>) override {}
};

}  // namespace

std::unique_ptr<Peer> make_silent_peer(PeerOptions&) { return std::make_unique<SilentPeer>(); }

}  // namespace sim
