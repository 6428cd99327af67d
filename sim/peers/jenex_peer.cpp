// A Jenex blood-pressure meter: frames open with four 0xFF, carry their code in
// byte 7 and their data length in byte 9, and end with the low byte of the sum
// of bytes 6 to 9 plus the data. It answers the configuration frame (0x09) with
// its connection reply, the start frame (0x19) with a measurement (measuring,
// rising cuff pressure, then the result or the error reply) and the stop frame
// (0x1A) with the stop reply while a measurement runs; an idle meter (before a
// start, after its result or its error reply) takes a stop without an answer.
// Switching the connector off breaks a measurement off.
#include <vector>

#include "JenexFrame.h"
#include "bp_meter.h"

namespace sim {

namespace {

enum : uint8_t {
  kConfig = 0x09,
  kStart = 0x19,
  kStop = 0x1A,
  kConnected = 0x09,
  kMeasuring = 0x21,
  kStopped = 0x22,
  kResult = 0x23,
  kError = 0x24,
  kPressure = 0x27,
};

constexpr size_t kHeader = JENEX_FRAME_OVERHEAD;

Bytes jenex_frame(uint8_t code, const Bytes& data = {}) { return jenex_make_frame(jenex_frames::kReplyHead, code, data); }

Bytes be16(int value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}; }

class JenexPeer : public Peer {
 public:
  explicit JenexPeer(BpMeterOptions options) : options_(options), configs_(options.answer_from) {}

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    for (uint8_t b : bytes) take(link, b);
  }

  void signalled(PeerLink& link, DriverSignal signal) override {
    if (signal != DriverSignal::bp_off) return;
    link.discard_pending();  // no power, no measurement
    measuring_until_ = {};
  }

 private:
  void take(PeerLink& link, uint8_t b) {
    if (frame_.empty()) {
      leading_ff_ = b == JENEX_LEAD_BYTE ? leading_ff_ + 1 : 0;
      if (leading_ff_ == JENEX_LEAD_COUNT) {
        frame_.assign(JENEX_LEAD_COUNT, JENEX_LEAD_BYTE);
        leading_ff_ = 0;
      }
      return;
    }
    frame_.push_back(b);
    if (frame_.size() < kHeader - 1 || frame_.size() < kHeader + frame_[JENEX_LENGTH_INDEX]) return;
    Bytes frame;
    frame.swap(frame_);
    if (!options_.silent) answer(link, frame[JENEX_CODE_INDEX]);
  }

  void answer(PeerLink& link, uint8_t code) {
    switch (code) {
      case kConfig:
        if (configs_.next()) link.send(jenex_frame(kConnected));
        break;
      case kStart:
        link.discard_pending();
        measure(link);
        break;
      case kStop:
        link.discard_pending();
        if (std::chrono::steady_clock::now() < measuring_until_) link.send(jenex_frame(kStopped));
        measuring_until_ = {};
        break;
      default:
        break;
    }
  }

  void measure(PeerLink& link) {
    // Its last reply goes out after this many steps (the line's time is small).
    measuring_until_ = std::chrono::steady_clock::now() + kBpStep * (kBpRisingPressures.size() + 2);
    link.send(jenex_frame(kMeasuring), kBpStep);
    for (int pressure : kBpRisingPressures) link.send(jenex_frame(kPressure, be16(pressure)), kBpStep);
    if (options_.error) {
      link.send(jenex_frame(kError, {0x01}), kBpStep);
      return;
    }
    Bytes data = be16(options_.diastolic);
    Bytes sys = be16(options_.systolic);
    data.insert(data.end(), sys.begin(), sys.end());
    data.push_back(0x00);
    data.push_back(static_cast<uint8_t>(options_.pulse));
    link.send(jenex_frame(kResult, data), kBpStep);
  }

  const BpMeterOptions options_;
  ConfigAnswerer configs_;
  Bytes frame_;
  int leading_ff_ = 0;
  std::chrono::steady_clock::time_point measuring_until_;  // about when the measurement ends
};

}  // namespace

std::unique_ptr<Peer> make_jenex_peer(PeerOptions& options) {
  return std::make_unique<JenexPeer>(parse_bp_meter_options(options));
}

}  // namespace sim
