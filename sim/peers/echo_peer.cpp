// A loop-back plug: every byte comes straight back.
#include "peer.h"

namespace sim {

namespace {

class EchoPeer : public Peer {
 public:
  void received(PeerLink& link, std::span<const uint8_t> bytes) override { link.send(bytes); }
};

}  // namespace

std::unique_ptr<Peer> make_echo_peer(PeerOptions&) { return std::make_unique<EchoPeer>(); }

}  // namespace sim
