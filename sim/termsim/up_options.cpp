/*
 * Turns the words after `up` into an UpOptions, and an UpOptions into a fixed list of (part,
 * setting) pairs that format writes as tab-separated lines and parse_configuration reads back.
 * parse_up_options lowercases each word and matches it against the --no-* flags, --cam1 or a
 * --comN port. --cam1 and port options consume the next word as their value, and every matched
 * option records its part in named under the name describe prints. Port values go through
 * parse_port_spec, and spec_text turns them back into one text for describe. port_name accepts
 * only the ports a default UpOptions lists, so the header's default map decides which ports exist.
 */
#include "up_options.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace termsim {

// A text starting with '/' is kept whole as a host device, and peer is cleared so the default
// "silent" no longer shows. Otherwise the first word is the peer and the rest are its options:
// "uart-loop --after 3" gives peer "uart-loop" and options {"--after", "3"}.
PortSpec parse_port_spec(const std::string& text) {
  PortSpec spec;
  if (!text.empty() && text.front() == '/') {
    spec.host_device = text;
    spec.peer.clear();
    return spec;
  }
  std::istringstream in(text);
  std::string word;
  in >> spec.peer;
  while (in >> word) spec.options.push_back(word);
  return spec;
}

namespace {

// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// Inverse of parse_port_spec: a host device wins over the peer, and options are rejoined with
// single spaces, so extra spacing in the parsed text is lost.
std::string spec_text(const PortSpec& spec) {
  if (!spec.host_device.empty()) return spec.host_device;
  std::string out = spec.peer;
  for (const auto& o : spec.options) out += " " + o;
  return out;
}

// Uppercases the text and drops one trailing colon, then checks it against the keys of a default
// UpOptions. So "com3:" gives "COM3", and "com4" gives empty.
std::string port_name(const std::string& text) {
  UpOptions defaults;
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (!upper.empty() && upper.back() == ':') upper.pop_back();  // "COM2:" as the programs open it
  return defaults.ports.count(upper) ? upper : std::string();
}

Configuration describe(const UpOptions& o) {
  Configuration c;
  // The ports are listed here in a fixed order rather than by walking the map. A port missing from
  // the map reads "silent".
  for (const char* port : {"COM2", "COM3", "COM6"}) {
    auto it = o.ports.find(port);
    c.emplace_back(port, it == o.ports.end() ? "silent" : spec_text(it->second));
  }
  c.emplace_back("CAM1", o.cam1);
  c.emplace_back("SCM1", o.scm ? "served" : "absent");
  c.emplace_back("PWM1", o.pwm ? "served" : "absent");
  c.emplace_back("events", o.events ? "on" : "off");
  c.emplace_back("audio", o.audio ? "on" : "off");
  c.emplace_back("sd", o.sd ? "in" : "out");
  c.emplace_back("usb", o.usb ? "in" : "out");
  return c;
}

std::string format(const Configuration& configuration) {
  std::string out;
  for (const auto& [part, setting] : configuration) out += part + "\t" + setting + "\n";
  return out;
}

Configuration parse_configuration(const std::string& text) {
  Configuration c;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.find('\t');
    // Splits at the first tab only, so tabs inside a setting survive; lines with no tab are
    // skipped.
    if (tab != std::string::npos) c.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return c;
}

std::optional<UpOptions> parse_up_options(const std::vector<std::string>& words, std::string& error) {
  UpOptions options;
  // Each flag clears one bool through a member pointer and records its part under describe's name,
  // so named and describe agree.
  struct Flag {
    const char* name;
    bool UpOptions::*member;
    const char* part;  // as describe() names it
  };
  static constexpr Flag kFlags[] = {
      {"--no-scm", &UpOptions::scm, "SCM1"},     {"--no-pwm", &UpOptions::pwm, "PWM1"},
      {"--no-events", &UpOptions::events, "events"}, {"--no-audio", &UpOptions::audio, "audio"},
      {"--no-sd", &UpOptions::sd, "sd"},         {"--no-usb", &UpOptions::usb, "usb"}};
  for (size_t i = 0; i < words.size(); ++i) {
    // Only the lowered copy is matched. The original word is kept for error messages, and the
    // values of --cam1 and port options keep their case.
    const std::string w = lower(words[i]);
    bool known = false;
    for (const auto& f : kFlags)
      if (w == f.name) options.*f.member = false, options.named.insert(f.part), known = true;
    if (known) continue;
    if (w == "--cam1") {
      // --cam1 needs a following non-empty word. ++i consumes that word so the loop does not read
      // it as an option.
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        error = w + " needs a camera";
        return std::nullopt;
      }
      options.cam1 = words[++i];
      options.named.insert("CAM1");
      continue;
    }
    // rfind at position 0 is a prefix test. substr(2) drops the dashes, so "--com2" asks port_name
    // about "com2", and "--com4" is refused.
    if (w.rfind("--com", 0) == 0) {
      std::string port = port_name(w.substr(2));
      if (port.empty()) {
        error = "unknown port option " + words[i] + "; the ports are --com2, --com3 and --com6";
        return std::nullopt;
      }
      if (i + 1 >= words.size()) {
        error = w + " needs a peer";
        return std::nullopt;
      }
      // A repeated option for the same port replaces its earlier spec, while named, being a set,
      // records the port once.
      options.ports[port] = parse_port_spec(words[++i]);
      options.named.insert(port);
      if (options.ports[port].peer.empty() && options.ports[port].host_device.empty()) {
        error = w + " needs a peer";
        return std::nullopt;
      }
      continue;
    }
    // The one table of the options, as `up --help` prints it.
    std::string table = kUpOptionsHelp;
    // The help table's final newline is dropped so the error does not end in an empty line.
    if (!table.empty() && table.back() == '\n') table.pop_back();
    error = "unknown option " + words[i] + "; the options are:\n" + table;
    return std::nullopt;
  }
  return options;
}

}  // namespace termsim
