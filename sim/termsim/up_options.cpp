#include "up_options.h"

#include <sstream>

namespace termsim {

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

std::optional<UpOptions> parse_up_options(const std::vector<std::string>& words, std::string& error) {
  UpOptions options;
  struct Flag {
    const char* name;
    bool UpOptions::*member;
  };
  static constexpr Flag kFlags[] = {
      {"--no-scm", &UpOptions::scm}, {"--no-pwm", &UpOptions::pwm}, {"--no-events", &UpOptions::events},
      {"--no-audio", &UpOptions::audio}, {"--no-sd", &UpOptions::sd},       {"--no-usb", &UpOptions::usb}};
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool known = false;
    for (const auto& f : kFlags)
      if (w == f.name) options.*f.member = false, known = true;
    if (known) continue;
    if (w == "--cam1") {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        error = w + " needs a camera";
        return std::nullopt;
      }
      options.cam1 = words[++i];
      continue;
    }
    if (w.rfind("--com", 0) == 0) {
      std::string port = "COM" + w.substr(5);
      if (!options.ports.count(port)) {
        error = "unknown port option " + w;
        return std::nullopt;
      }
      if (i + 1 >= words.size()) {
        error = w + " needs a peer";
        return std::nullopt;
      }
      options.ports[port] = parse_port_spec(words[++i]);
      if (options.ports[port].peer.empty() && options.ports[port].host_device.empty()) {
        error = w + " needs a peer";
        return std::nullopt;
      }
      continue;
    }
    error = "unknown option " + w;
    return std::nullopt;
  }
  return options;
}

}  // namespace termsim
