// What `termsim up` and `termsim peer` are told: the words of up (ports with
// their peer and the peer's options, the camera, flags) and a peer made from its
// name and options. Every port a parse accepts names a peer or a host device, and
// a peer is made exactly when its options are understood.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "peer_table.h"
#include "up_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Words are separated by NUL bytes, as they are on the control socket.
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back() += static_cast<char>(data[i]);
  }
  std::string error;
  const std::optional<termsim::UpOptions> up = termsim::parse_up_options(words, error);
  fuzzing::check(up.has_value() == error.empty(), "a refused parse says why");
  if (up) {
    for (const auto& [port, spec] : up->ports) {
      fuzzing::check(!spec.peer.empty() || !spec.host_device.empty(), "a port names a peer or a device");
      if (!spec.host_device.empty() || spec.peer == sim::kAbsentPeer) continue;
      std::string peer_error;
      auto peer = sim::make_peer(spec.peer, spec.options, peer_error);
      fuzzing::check((peer != nullptr) == peer_error.empty(), "a peer is made exactly when its options are good");
    }
  }
  // The same words as `termsim peer COMn NAME OPTIONS...` takes them.
  std::string peer_error;
  auto peer = sim::make_peer(words.front(), {words.begin() + 1, words.end()}, peer_error);
  fuzzing::check((peer != nullptr) == peer_error.empty(), "a peer is made exactly when its options are good");
  return 0;
}
