// An Infopia glucose meter: answers 'T' with 'T' and twelve more bytes, and 'S'
// with the 6-byte record-count header and the 22-byte records.
//   --records N     records the meter holds (default 1)
//   --bad-check K   spoils the check byte of record K (1 is the first)
//   --silent        answers nothing
// It hears only commands sent at 4800 baud.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "InfopiaFrame.h"
#include "peer.h"

namespace sim {

namespace {

constexpr unsigned kSpeed = 4800;
constexpr std::string_view kIdentity = "T0300IGM10100";  // the 'T' and twelve more bytes
constexpr uint8_t kHeaderTail[] = {'0', '\r'};

// Record n (0 is the first): 2011-08-12, 9:30 plus n minutes, glucose 105 plus n.
Bytes make_record(long n) {
  long minutes = 9 * 60 + 30 + n;
  char digits[40];
  std::snprintf(digits, sizeof digits, "0001110812%02ld%02ld%03ld000", minutes / 60 % 24, minutes % 60,
                (105 + n) % 1000);
  Bytes record(digits, digits + INFOPIA_RECORD_CHECKED);  // the twenty digits of the record
  record.resize(INFOPIA_RECORD_SIZE);
  infopia_seal_record(record.data());
  return record;
}

class InfopiaPeer : public Peer {
 public:
  InfopiaPeer(long records, long bad_check, bool silent)
      : records_(records), bad_check_(bad_check), silent_(silent) {}

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    if (silent_ || (link.speed() != 0 && link.speed() != kSpeed)) return;
    for (uint8_t b : bytes) {
      if (b == 'T') answer_t(link);
      if (b == 'S') answer_s(link);
    }
  }

 private:
  void answer_t(PeerLink& link) {
    link.send(std::span(reinterpret_cast<const uint8_t*>(kIdentity.data()), kIdentity.size()));
  }

  void answer_s(PeerLink& link) {
    char count[16];
    std::snprintf(count, sizeof count, "%03ld", records_);
    Bytes reply{'S', static_cast<uint8_t>(count[0]), static_cast<uint8_t>(count[1]), static_cast<uint8_t>(count[2])};
    reply.insert(reply.end(), std::begin(kHeaderTail), std::end(kHeaderTail));
    for (long n = 0; n < records_; ++n) {
      Bytes record = make_record(n);
      if (n + 1 == bad_check_) record[20] ^= 0x01;
      reply.insert(reply.end(), record.begin(), record.end());
    }
    link.send(reply);
  }

  const long records_;
  const long bad_check_;  // 0: none
  const bool silent_;
};

}  // namespace

std::unique_ptr<Peer> make_infopia_peer(PeerOptions& options) {
  long records = 1;
  options.number("--records", records, 0, 999);
  long bad_check = 0;
  options.number("--bad-check", bad_check, 1, 999);
  bool silent = options.flag("--silent");
  return std::make_unique<InfopiaPeer>(records, bad_check, silent);
}

}  // namespace sim
