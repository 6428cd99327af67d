/*
 * Maps peer names to their factories and help text, and turns a name plus option words into a
 * peer. make_peer hands the words to the matching factory, then asks the options what was wrong or
 * left unused; a name matching no entry gets an error listing every known name instead.
 */
#include "peer_table.h"

namespace sim {

// Each peer lives in its own file and contributes one factory and one line here.
std::unique_ptr<Peer> make_silent_peer(PeerOptions&);
std::unique_ptr<Peer> make_echo_peer(PeerOptions&);
std::unique_ptr<Peer> make_uart_loop_peer(PeerOptions&);
std::unique_ptr<Peer> make_bt_module_peer(PeerOptions&);
std::unique_ptr<Peer> make_jenex_peer(PeerOptions&);
std::unique_ptr<Peer> make_and_peer(PeerOptions&);
std::unique_ptr<Peer> make_infopia_peer(PeerOptions&);
std::unique_ptr<Peer> make_jnj_peer(PeerOptions&);

// The function-local static builds the table once, on first use.
const std::vector<PeerEntry>& peer_table() {
  static const std::vector<PeerEntry> table{
      {"silent", make_silent_peer, "answers nothing"},
      {"echo", make_echo_peer, "sends back every byte"},
      {"uart-loop", make_uart_loop_peer,
       "port-test fixture [--never] [--after N] [--split] [--stray]"},
      {"bt-module", make_bt_module_peer, "Bluetooth module [--reject NAME] [--noise] [--silent]"},
      {"jenex", make_jenex_peer,
       "Jenex blood-pressure meter [--result SYS,DIA,PULSE] [--error] [--answer-from N] [--silent]"},
      {"and", make_and_peer,
       "A&D blood-pressure meter [--result SYS,DIA,PULSE] [--error] [--answer-from N] [--silent]"},
      {"infopia", make_infopia_peer, "Infopia glucose meter [--records N] [--bad-check K] [--silent]"},
      {"jnj", make_jnj_peer, "JNJ glucose meter [--bad-crc] [--other-reply] [--silent]"},
  };
  return table;
}

std::unique_ptr<Peer> make_peer(std::string_view name, std::vector<std::string> options,
                                std::string& error) {
  for (const auto& entry : peer_table()) {
    if (name != entry.name) continue;
    PeerOptions parsed(std::move(options));
    std::unique_ptr<Peer> peer = entry.make(parsed);
    // finish() runs after the factory, so options the factory never asked for show up here as
    // unknown; any error is followed by that peer's usage line.
    error = parsed.finish();
    if (!error.empty()) error.append("; ").append(entry.name).append(": ").append(entry.usage);
    if (error.empty() && !peer) error = "cannot make peer " + std::string(name);
    if (!error.empty()) return nullptr;
    return peer;
  }
  // The list is every table name followed by a hardcoded "absent", e.g. "unknown peer x; the peers
  // are silent, echo, ... jnj, absent (termsim peers)".
  error = "unknown peer " + std::string(name) + "; the peers are";
  for (const auto& entry : peer_table()) error.append(" ").append(entry.name).append(",");
  error += " absent (termsim peers)";
  return nullptr;
}

std::string peer_help(const std::string& indent) {
  std::string out;
  auto line = [&](const std::string& name, const std::string& usage) {
    // Pads names to a column of 11; a name of 11 or more characters still gets one space, e.g.
    // "bt-module" (9 characters) gets 2 spaces.
    out += indent + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ') + usage + "\n";
  };
  for (const auto& entry : peer_table()) line(entry.name, entry.usage);
  line(std::string(kAbsentPeer), "no device at all: the port has no entry");
  return out;
}

}  // namespace sim
