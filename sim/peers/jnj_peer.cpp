// A JNJ glucose meter: takes JnjFrame requests at 9600 baud, acknowledges each
// good one with the link frame 02 06 07 03 FC 72 and answers it:
//   clock write    -> 05 06 and the clock it now keeps (seconds since 1970, UTC)
//   clock read     -> 05 06 and its clock
//   s/w version    -> 05 06 11, version and date text
//   serial number  -> 05 06, serial number text
//   record count   -> 05 0F and the count;  record n -> 05 06, time and glucose
//   delete records -> 05 06;  disconnect and acknowledgements get no answer
//   --bad-crc      answers with a spoiled CRC
//   --other-reply  answers the clock write with a good frame whose bytes 3 and 4 are not 05 06
//   --silent       answers nothing
#include <string_view>

#include "JnjFrame.h"
#include "peer.h"

namespace sim {

namespace {

constexpr unsigned kSpeed = 9600;
constexpr std::string_view kVersion = "02.00.0011/08/12";
constexpr std::string_view kSerial = "C0X12345Y";
constexpr uint16_t kRecords = 2;

void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class JnjPeer : public Peer {
 public:
  JnjPeer(bool bad_crc, bool other_reply, bool silent)
      : bad_crc_(bad_crc), other_reply_(other_reply), silent_(silent) {}

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    if (silent_ || (link.speed() != 0 && link.speed() != kSpeed)) return;
    for (uint8_t b : bytes) take(link, b);
  }

 private:
  // Assembles one frame at a time: 02, length, then the rest.
  void take(PeerLink& link, uint8_t b) {
    if (frame_.empty() && b != JNJ_STX) return;
    frame_.push_back(b);
    if (frame_.size() < 2) return;
    size_t length = frame_[1];
    if (length < JNJ_FRAME_OVERHEAD) {
      frame_.clear();
      return;
    }
    if (frame_.size() < length) return;
    Bytes frame;
    frame.swap(frame_);
    if (jnj_crc_matches(frame.data(), static_cast<WORD>(length))) handle(link, frame);
  }

  void handle(PeerLink& link, const Bytes& f) {
    if (f.size() <= JNJ_FRAME_OVERHEAD) return;  // a link frame: the program's acknowledgement or a disconnect
    Bytes body = answer(f);
    if (body.empty()) return;
    link.send(kJnjAckFrame);
    Bytes reply = jnj_make_frame(JNJ_LINK_EXPECT_RECEIVE, body);
    if (bad_crc_) reply[reply.size() - 2] ^= 0x01;
    link.send(reply);
  }

  // The body of the answer to a request, empty for none.
  Bytes answer(const Bytes& f) {
    if (f.size() < 7 || f[3] != 0x05) return {};
    const uint8_t* b = &f[4];
    size_t n = f.size() - 7;  // body bytes after the 05
    if (n >= 6 && b[0] == 0x20 && b[1] == 0x01) {
      clock_ = static_cast<uint32_t>(b[2] | b[3] << 8 | b[4] << 16 | static_cast<uint32_t>(b[5]) << 24);
      Bytes body{0x05, static_cast<uint8_t>(other_reply_ ? 0x07 : 0x06)};
      put32(body, clock_);
      return body;
    }
    if (n >= 6 && b[0] == 0x20 && b[1] == 0x02) {
      Bytes body{0x05, 0x06};
      put32(body, clock_);
      return body;
    }
    if (n >= 2 && b[0] == 0x0D && b[1] == 0x02) {
      Bytes body{0x05, 0x06, 0x11};
      body.insert(body.end(), kVersion.begin(), kVersion.end());
      body.resize(body.size() + 6, 0x00);
      return body;
    }
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x02) {
      Bytes body{0x05, 0x06};
      body.insert(body.end(), kSerial.begin(), kSerial.end());
      body.resize(body.size() + 5, 0x00);
      return body;
    }
    if (n >= 3 && b[0] == 0x1F && b[1] == 0xF5 && b[2] == 0x01)
      return {0x05, 0x0F, static_cast<uint8_t>(kRecords & 0xFF), static_cast<uint8_t>(kRecords >> 8)};
    if (n >= 3 && b[0] == 0x1F) {
      Bytes body{0x05, 0x06};
      put32(body, clock_ - 3600u * (b[1] + 1u));
      uint16_t glucose = static_cast<uint16_t>(100 + b[1]);
      body.push_back(static_cast<uint8_t>(glucose & 0xFF));
      body.push_back(static_cast<uint8_t>(glucose >> 8));
      return body;
    }
    if (n >= 1 && b[0] == 0x1A) return {0x05, 0x06};
    return {};
  }

  const bool bad_crc_;
  const bool other_reply_;
  const bool silent_;
  Bytes frame_;
  uint32_t clock_ = 1313107200;  // 2011-08-12 00:00:00 UTC until the program sets it
};

}  // namespace

std::unique_ptr<Peer> make_jnj_peer(PeerOptions& options) {
  bool bad_crc = options.flag("--bad-crc");
  bool other_reply = options.flag("--other-reply");
  bool silent = options.flag("--silent");
  return std::make_unique<JnjPeer>(bad_crc, other_reply, silent);
}

}  // namespace sim
