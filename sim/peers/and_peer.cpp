// An A&D blood-pressure meter: frames from the program open with 0x1A, its own
// with 0x1B; byte 1 is the total length, byte 2 the command letter, then ASCII
// parameters, 0x04 and the check byte (the low byte of the complemented
// CRC-16, polynomial 0x1021, start 0xFFFF, over the bytes before it). It answers
// the configuration frame (0x60) with its connection reply, the patient frame
// ("a") and the end frame ("c") with their acknowledgements, and the start frame
// ("b") with a measurement: pressurising ("Z"), rising cuff pressure ("b"),
// measuring ("v"), pulse detection ("s"), then the result ("g") or the error
// reply ("W"). The end frame and switching the connector off break it off.
#include <cstdio>
#include <string>

#include "AndFrame.h"
#include "bp_meter.h"

namespace sim {

namespace {

Bytes and_frame(uint8_t letter, const std::string& parameters = {}) {
  return and_make_frame(AND_METER_START, letter, parameters);
}

std::string digits3(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

class AndPeer : public Peer {
 public:
  explicit AndPeer(BpMeterOptions options) : options_(options), configs_(options.answer_from) {}

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    for (uint8_t b : bytes) take(link, b);
  }

  void signalled(PeerLink& link, DriverSignal signal) override {
    if (signal == DriverSignal::bp_off) link.discard_pending();
  }

 private:
  void take(PeerLink& link, uint8_t b) {
    if (frame_.empty() && b != AND_TERMINAL_START) return;
    frame_.push_back(b);
    if (frame_.size() < 2) return;
    size_t length = frame_[1];
    if (length < AND_FRAME_OVERHEAD) {  // not a frame of this meter
      frame_.clear();
      return;
    }
    if (frame_.size() < length) return;
    Bytes frame;
    frame.swap(frame_);
    if (frame[length - 2] == AND_END && !options_.silent) answer(link, frame[2]);
  }

  void answer(PeerLink& link, uint8_t letter) {
    switch (letter) {
      case 0x60:
        if (configs_.next()) link.send(and_frame(0x60));
        break;
      case 'a':
        link.send(and_frame('a'));
        break;
      case 'b':
        link.discard_pending();
        measure(link);
        break;
      case 'c':
        link.discard_pending();
        link.send(and_frame('c'));
        break;
      default:
        break;
    }
  }

  void measure(PeerLink& link) {
    link.send(and_frame('Z'), kBpStep);
    for (int pressure : kBpRisingPressures) link.send(and_frame('b', digits3(pressure)), kBpStep);
    link.send(and_frame('v'), kBpStep);
    link.send(and_frame('s'), kBpStep);
    if (options_.error) {
      link.send(and_frame('W'), kBpStep);
      return;
    }
    std::string values = digits3(options_.systolic) + digits3(options_.diastolic) +
                         digits3((options_.systolic + 2 * options_.diastolic) / 3) + digits3(options_.pulse);
    link.send(and_frame('g', values), kBpStep);
  }

  const BpMeterOptions options_;
  ConfigAnswerer configs_;
  Bytes frame_;
};

}  // namespace

std::unique_ptr<Peer> make_and_peer(PeerOptions& options) {
  return std::make_unique<AndPeer>(parse_bp_meter_options(options));
}

}  // namespace sim
