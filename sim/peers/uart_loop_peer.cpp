// The port-test fixture: answers each test frame with "UART Test Complete.".
//   --never    answers no frame
//   --after N  answers only the Nth frame
//   --split    sends the answer in three writes, apart in time
//   --stray    sends one stray byte before the first answer
#include <algorithm>
#include <array>
#include <string_view>

#include "JnjFrame.h"
#include "peer.h"

namespace sim {

namespace {

constexpr std::string_view kAnswer = "UART Test Complete.";
constexpr uint8_t kStrayByte = '~';
constexpr std::chrono::milliseconds kSplitGap(120);

class UartLoopPeer : public Peer {
 public:
  UartLoopPeer(bool never, long only, bool split, bool stray)
      : never_(never), only_(only), split_(split), stray_(stray) {}

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    for (uint8_t b : bytes) {
      std::copy(window_.begin() + 1, window_.end(), window_.begin());
      window_.back() = b;
      if (++seen_ < window_.size() || !std::equal(window_.begin(), window_.end(), std::begin(kJnjReadVersionFrame)))
        continue;
      seen_ = 0;  // a frame's bytes count for one frame only
      ++frames_;
      if (!never_ && (only_ == 0 || frames_ == only_)) answer(link);
    }
  }

 private:
  void answer(PeerLink& link) {
    if (stray_ && !stray_sent_) {
      stray_sent_ = true;
      link.send(std::span(&kStrayByte, 1));
    }
    auto text = std::span(reinterpret_cast<const uint8_t*>(kAnswer.data()), kAnswer.size());
    if (!split_) {
      link.send(text);
      return;
    }
    link.send(text.subspan(0, 5));
    link.send(text.subspan(5, 8), kSplitGap);
    link.send(text.subspan(13), kSplitGap);
  }

  const bool never_;
  const long only_;  // 0: every frame
  const bool split_;
  const bool stray_;
  std::array<uint8_t, sizeof kJnjReadVersionFrame> window_{};
  size_t seen_ = 0;
  long frames_ = 0;
  bool stray_sent_ = false;
};

}  // namespace

std::unique_ptr<Peer> make_uart_loop_peer(PeerOptions& options) {
  bool never = options.flag("--never");
  long only = 0;
  options.number("--after", only, 1, 1000000);
  bool split = options.flag("--split");
  bool stray = options.flag("--stray");
  return std::make_unique<UartLoopPeer>(never, only, split, stray);
}

}  // namespace sim
