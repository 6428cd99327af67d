// The Bluetooth module on COM3. Powered and restarted through the system control
// driver, it reports "READY." in a control-link frame. It takes the plain
// "SET CONTROL MUX 1" + CR and framed SET commands on the control link; each setting it accepts is answered with the module's
// line for it, "SET" lists every setting it holds, and "SET CONTROL CONFIG" alone
// is answered with the configuration (the module adds its own bit 0x0100).
// Settings survive a restart.
//   --reject NAME  leaves one setting out: mux, hdp, ssp, auth, name or config
//   --noise        stray line-mode text before the first frame
//   --silent       answers nothing
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BtFrameParser.h"
#include "peer.h"
#include "secret_mask.h"

namespace sim {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kBootTime(50);
constexpr std::string_view kNoise = "\r\nBT MODULE 4.1.0 build 17\r\nREADY.\r\n";
constexpr std::string_view kAddressLine = "SET BT BDADDR 00:07:80:4a:5b:6c";
constexpr std::string_view kDefaultConfig = "0000 0000 0100";
constexpr unsigned kModuleConfigBit = 0x0100;

struct Kind {
  const char* name;    // for --reject
  const char* prefix;  // the command's first words
};

// In the order the listing gives them.
constexpr std::array<Kind, 6> kKinds{{
    {"name", "SET BT NAME"},
    {"auth", "SET BT AUTH"},
    {"ssp", "SET BT SSP"},
    {"hdp", "SET PROFILE HDP"},
    {"config", "SET CONTROL CONFIG"},
    {"mux", "SET CONTROL MUX"},
}};

std::vector<std::string> words_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

const Kind* kind_of(const std::vector<std::string>& words) {
  std::string head = words.size() >= 3 ? words[0] + " " + words[1] + " " + words[2] : "";
  for (const auto& k : kKinds)
    if (head == k.prefix) return &k;
  return nullptr;
}

// A hex field of the configuration with the module's own bit set.
std::optional<std::string> with_module_bit(const std::string& field) {
  if (field.size() != 4 || !std::all_of(field.begin(), field.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(std::stoul(field, nullptr, 16)) | kModuleConfigBit);
  return std::string(text);
}

class BtModulePeer : public Peer {
 public:
  BtModulePeer(std::string reject, bool noise, bool silent)
      : reject_(std::move(reject)), noise_(noise), silent_(silent) {}

  void signalled(PeerLink& link, DriverSignal signal) override {
    if (signal == DriverSignal::bt_power_on) powered_ = true;
    if (signal != DriverSignal::bt_reset || !powered_) return;
    restart();
    if (noise_ && !framed_yet_) say_plain(link, kNoise, kBootTime);
    say(link, "READY.\r\n", kBootTime);
  }

  // The PIN of the AUTH command and of the module's AUTH lines.
  void hide_secrets(Direction direction, std::span<const uint8_t> bytes, std::vector<bool>& hidden) override {
    (direction == Direction::to_peer ? to_peer_mask_ : to_program_mask_).scan(bytes, hidden);
  }

  void received(PeerLink& link, std::span<const uint8_t> bytes) override {
    if (!powered_) return;
    for (uint8_t b : bytes) take(link, b);
  }

 private:
  void restart() { parser_.reset(); }

  void take(PeerLink& link, uint8_t b) {
    std::optional<BtFrameParser::Item> item = parser_.take(b);
    if (!item) return;
    if (!item->framed)
      plain_command(link, item->text);
    else if (item->link == BT_CONTROL_LINK)
      framed_command(link, std::move(item->text));
  }

  void plain_command(PeerLink& link, const std::string& line) {
    if (join(words_of(line)) == "SET CONTROL MUX 1") apply(link, words_of(line));
  }

  void framed_command(PeerLink& link, std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    std::vector<std::string> words = words_of(text);
    if (words.size() == 1 && words[0] == "SET") return say(link, listing());
    if (words.size() == 3 && join(words) == "SET CONTROL CONFIG")
      return say(link, "SET CONTROL CONFIG " + config_ + "\r\n");
    apply(link, words);
  }

  // A setting command: stored and answered with the module's line, unless rejected.
  void apply(PeerLink& link, std::vector<std::string> words) {
    const Kind* kind = kind_of(words);
    if (!kind || words.size() < 4) return say(link, "SYNTAX ERROR\r\n");
    if (reject_ == kind->name) return;
    std::string_view k = kind->name;
    if (k == "hdp" && words.size() >= 5)
      std::transform(words[4].begin(), words[4].end(), words[4].begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (k == "config") {
      std::optional<std::string> last = words.size() == 6 ? with_module_bit(words[5]) : std::nullopt;
      if (!last) return say(link, "SYNTAX ERROR\r\n");
      config_ = words[3] + " " + words[4] + " " + *last;
      return say(link, "SET CONTROL CONFIG " + config_ + "\r\n");
    }
    std::string line = join(words);
    settings_[kind->name] = line;
    say(link, line + "\r\n");
  }

  std::string listing() const {
    std::string out = std::string(kAddressLine) + "\r\n";
    for (const auto& k : kKinds) {
      if (std::string_view(k.name) == "config") {
        out += "SET CONTROL CONFIG " + config_ + "\r\n";
        continue;
      }
      auto it = settings_.find(k.name);
      if (it != settings_.end()) out += it->second + "\r\n";
    }
    return out;
  }

  // One control-link frame.
  void say(PeerLink& link, const std::string& text, std::chrono::milliseconds after = 0ms) {
    if (silent_) return;
    link.send(bt_make_frame(BT_CONTROL_LINK, text.data(), text.size()), after);
    framed_yet_ = true;
  }

  void say_plain(PeerLink& link, std::string_view text, std::chrono::milliseconds after) {
    if (silent_) return;
    link.send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), after);
  }

  const std::string reject_;
  const bool noise_;
  const bool silent_;
  bool powered_ = false;
  bool framed_yet_ = false;
  BtFrameParser parser_;
  SecretMask to_peer_mask_;
  SecretMask to_program_mask_;
  std::map<std::string, std::string> settings_;
  std::string config_ = std::string(kDefaultConfig);
};

}  // namespace

std::unique_ptr<Peer> make_bt_module_peer(PeerOptions& options) {
  std::string reject;
  if (options.text("--reject", reject) &&
      std::none_of(kKinds.begin(), kKinds.end(), [&](const Kind& k) { return reject == k.name; }))
    options.fail("--reject takes one of mux, hdp, ssp, auth, name, config");
  bool noise = options.flag("--noise");
  bool silent = options.flag("--silent");
  return std::make_unique<BtModulePeer>(std::move(reject), noise, silent);
}

}  // namespace sim
