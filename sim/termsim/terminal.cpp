#include "terminal.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <optional>
#include <sstream>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "device_link.h"
#include "key_post.h"
#include "media.h"
#include "peer_table.h"

namespace termsim {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kShellPrograms{"Dovrane.exe",  "Kessmire.exe", "Tolvarin.exe",
                                                    "Miradock.exe", "Pellow.exe",   "Quenmoor.exe"};

std::string on_off(bool on) { return on ? "on" : "off"; }

// Joins the words from index `from` on: for {"peer", "COM2", "A", "B"} with `from` 2, it gives "A
// B".
std::string join(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

Reply usage(const std::string& text) { return {2, "usage: termsim " + text + "\n"}; }

// Lets `calls scm1` match "SCM1".
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Terminal::Terminal(fs::path root, const UpOptions& options, const BuildPaths& build)
    : root_(std::move(root)), current_(options) {
  events_ = std::make_unique<sim::DriverEvents>(options.events);
  for (const auto& [name, spec] : options.ports) {
    fs::path entry = root_ / "dev" / name;
    Port& port = ports_[name];
    // A port linked to a host device gets dev/COMn as a symlink to that device and no pty.
    // create_symlink throws on failure, which makes the constructor throw.
    if (!spec.host_device.empty()) {
      std::error_code ec;
      fs::remove(entry, ec);
      fs::create_symlink(spec.host_device, entry);
      port.host_device = spec.host_device;
      continue;
    }
    port.pty = std::make_unique<sim::PtyPort>(name, entry.string());
    // An absent peer still gets its pty, just with no peer attached.
    if (spec.peer == sim::kAbsentPeer) continue;
    std::string error;
    auto peer = sim::make_peer(spec.peer, spec.options, error);
    if (!peer) throw std::runtime_error(name + ": " + error);
    std::vector<std::string> described{spec.peer};
    described.insert(described.end(), spec.options.begin(), spec.options.end());
    // The description is the peer name and its options joined by spaces, as `state` later shows
    // it.
    port.pty->set_peer(join(described, 0), std::move(peer));
  }
  // SCM notices become driver signals on COM3 (Bluetooth power and reset) and COM6 (blood-pressure
  // connector). notify_port drops them when the port is missing or linked to a host device.
  scm_.set_listener([this](sim::ScmNotice notice) {
    switch (notice) {
      case sim::ScmNotice::bt_power_on: notify_port("COM3", sim::DriverSignal::bt_power_on); break;
      case sim::ScmNotice::bt_reset: notify_port("COM3", sim::DriverSignal::bt_reset); break;
      case sim::ScmNotice::bp_on: notify_port("COM6", sim::DriverSignal::bp_on); break;
      case sim::ScmNotice::bp_off: notify_port("COM6", sim::DriverSignal::bp_off); break;
    }
  });
  // Each request is handled by the driver first, then recorded with its reply, so `calls` lists
  // them oldest first with the outcome.
  if (options.scm)
    scm_server_ = std::make_unique<sim::DeviceServer>(
        (root_ / "dev" / "SCM1").string(), [this](const kernel::DeviceRequest& r) {
          kernel::DeviceReply reply = scm_.handle(r);
          scm_calls_.record(r, reply);
          return reply;
        });
  if (options.pwm)
    pwm_server_ = std::make_unique<sim::DeviceServer>(
        (root_ / "dev" / "PWM1").string(), [this](const kernel::DeviceRequest& r) {
          kernel::DeviceReply reply = pwm_.handle(r);
          pwm_calls_.record(r, reply);
          return reply;
        });
  if (const std::string error = set_camera(options.cam1); !error.empty())
    throw std::runtime_error("CAM1: " + error);
  bring_up_audio(options.audio);
  for (const char* name : kShellPrograms)
    if (children_.start(build.standin("termsim-shell").string(), name) < 0)
      throw std::runtime_error(std::string("cannot start the stand-in ") + name);
}

// The children are stopped before the device servers, the camera and the ports go; the sound card
// file is removed last.
Terminal::~Terminal() {
  children_.stop_all();
  scm_server_.reset();
  pwm_server_.reset();
  set_camera("absent");
  for (auto& [name, port] : ports_) {
    // Only host-linked ports have their dev entry handed to remove_link_to with the host path; pty
    // ports go with ports_.clear().
    if (!port.pty) sim::remove_link_to((root_ / "dev" / name).string(), port.host_device);
  }
  ports_.clear();
  events_.reset();
  take_down_audio();
}

Reply Terminal::command(const std::vector<std::string>& words) {
  using Handler = Reply (Terminal::*)(const std::vector<std::string>&);
  struct Command {
    const char* name;
    Handler handler;
  };
  // Matched exactly against the first word. A word not in the table gets status 2.
  static const Command kCommands[] = {
      {"press", &Terminal::press_down},
      {"release", &Terminal::release},
      {"power", &Terminal::power},
      {"battery-warning", &Terminal::battery_warning},
      {"key", &Terminal::key},
      {"peer", &Terminal::peer},
      {"state", &Terminal::state},
      {"traffic", &Terminal::traffic},
      {"plug", &Terminal::plug},
      {"unplug", &Terminal::unplug},
      {"mic", &Terminal::mic},
      {"calls", &Terminal::calls},
      {"camera", &Terminal::camera},
      {"media", &Terminal::media},
  };
  if (words.empty()) return usage("COMMAND ...");
  for (const auto& c : kCommands)
    if (words[0] == c.name) return (this->*c.handler)(words);
  return {2, "termsim: unknown command " + words[0] + "\n"};
}

// The gm-switch sets the driver's state, then signals COM2, then signals the named event, in that
// order. The reply is the event's.
Reply Terminal::press(const std::vector<std::string>& words, bool pressed) {
  if (words.size() == 2 && words[1] == "gm-switch") {
    scm_.set_gm_switch(pressed);
    notify_port("COM2", pressed ? sim::DriverSignal::gm_pressed : sim::DriverSignal::gm_released);
    return signal_event(GM_CHANGE_EVENT_NAME);
  }
  // The exhaust button can only be pressed; `release exhaust` gets the usage text.
  if (pressed && words.size() == 2 && words[1] == "exhaust") return signal_event(SMSW_CHANGE_EVENT_NAME);
  return usage(pressed ? "press gm-switch|exhaust" : "release gm-switch");
}

Reply Terminal::press_down(const std::vector<std::string>& words) { return press(words, true); }

Reply Terminal::release(const std::vector<std::string>& words) { return press(words, false); }

Reply Terminal::power(const std::vector<std::string>& words) {
  if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return usage("power on|off");
  // The power state is recorded even when the event is missing on this terminal.
  external_power_ = words[1] == "on";
  return signal_event(external_power_ ? AC_ON_EVENT_NAME : AC_OFF_EVENT_NAME);
}

Reply Terminal::battery_warning(const std::vector<std::string>& words) {
  if (words.size() != 1) return usage("battery-warning");
  return signal_event(BATTERY_WARNING_EVENT_NAME);
}

Reply Terminal::key(const std::vector<std::string>& words) {
  if (words.size() != 2) return usage("key home|call|measure|emergency|volume-up|volume-down");
  return post_key(root_, words[1]);
}

Reply Terminal::peer(const std::vector<std::string>& words) {
  if (words.size() < 3) return usage("peer COMn NAME [options]");
  Port* port = find_port(words[1]);
  if (!port) return {2, "termsim: no port " + words[1] + "; the ports are COM2, COM3 and COM6\n"};
  if (!port->pty) return {1, "termsim: " + words[1] + " is linked to " + port->host_device + "\n"};
  // The peer and its options as separate words or as one, as --com2 takes them.
  const PortSpec spec = parse_port_spec(join(words, 2));
  // A host tty can be linked only at up, because a port linked then has no pty to swap.
  if (!spec.host_device.empty())
    return {2, "termsim: peer takes a peer, not a host tty; link " + spec.host_device + " at up (--com2 " +
                   spec.host_device + ")\n"};
  std::unique_ptr<sim::Peer> peer;
  if (spec.peer != sim::kAbsentPeer) {
    std::string error;
    peer = sim::make_peer(spec.peer, spec.options, error);
    if (!peer) return {2, "termsim: " + error + "\n"};
  } else if (!spec.options.empty()) {
    return usage("peer COMn absent");
  }
  try {
    // The peer is swapped before current_ is touched, so a throwing set_peer leaves the recorded
    // configuration unchanged.
    port->pty->set_peer(spec_text(spec), std::move(peer));
  } catch (const std::exception& e) {
    return {1, std::string("termsim: ") + e.what() + "\n"};
  }
  // Keyed through port_name, as find_port is, so the spec lands on the same entry as the port.
  current_.ports[port_name(words[1])] = spec;
  return {};
}

Reply Terminal::state(const std::vector<std::string>& words) {
  if (words.size() != 1) return usage("state");
  sim::ScmState scm = scm_.state();
  sim::PwmState pwm = pwm_.state();
  std::string input = "-";
  // The backlight input shows its three values, or "-" when the driver holds none.
  if (pwm.input) {
    const auto& w = *pwm.input;
    input = std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
  }
  std::vector<std::pair<std::string, std::string>> lines{
      {"scm", scm_server_ ? "served" : "absent"},
      {"pwm", pwm_server_ ? "served" : "absent"},
      {"led", on_off(scm.led)},
      {"bt_power", on_off(scm.bt_power)},
      {"bt_resets", std::to_string(scm.bt_resets)},
      {"gm_switch", std::to_string(scm.gm_switch)},
      {"bp_connector", on_off(scm.bp_connector)},
      {"backlight_level", std::to_string(pwm.level)},
      {"backlight_input", input},
      {"backlight_calls", std::to_string(pwm.calls)},
      {"external_power", on_off(external_power_)},
  };
  add_audio_state(lines);
  // Both names are in the media table, so find_medium never returns null here.
  for (const char* name : {"sd", "usb"})
    lines.emplace_back(name, medium_in(root_, *find_medium(name)) ? "in" : "out");
  for (const auto& [name, port] : ports_)
    lines.emplace_back(name, port.pty ? port.pty->peer_description() : port.host_device);
  // With no camera served, a default CameraState is shown.
  const sim::CameraState cam = camera_ ? camera_->state() : sim::CameraState{};
  const auto yes_no = [](bool b) { return std::string(b ? "yes" : "no"); };
  lines.emplace_back("cam1", cam1_);
  lines.emplace_back("cam1_claimed", yes_no(cam.claimed));
  lines.emplace_back("cam1_streaming", yes_no(cam.streaming));
  lines.emplace_back("cam1_streams", std::to_string(camera_totals_.streams.load()));
  lines.emplace_back("cam1_frames", std::to_string(camera_totals_.frames.load()));
  Reply reply;
  // One "name: value" line per entry, in a fixed order: drivers, audio, media, ports in map order,
  // then the camera.
  for (const auto& [name, value] : lines) reply.text += name + ": " + value + "\n";
  return reply;
}

Reply Terminal::traffic(const std::vector<std::string>& words) {
  if (words.size() != 2) return usage("traffic COMn");
  Port* port = find_port(words[1]);
  if (!port || !port->pty) return {1, "termsim: no simulated port " + words[1] + "\n"};
  return {0, port->pty->traffic().format()};
}

Configuration Terminal::configuration() const {
  UpOptions now = current_;
  // Media are read from the disk, since they can be moved outside this object.
  now.sd = medium_in(root_, *find_medium("sd"));
  now.usb = medium_in(root_, *find_medium("usb"));
  return describe(now);
}

Reply Terminal::media(const std::vector<std::string>& words) {
  if (words.size() != 3) return usage("media sd|usb remove|insert");
  return media_command(root_, words[1], words[2]);
}

Reply Terminal::calls(const std::vector<std::string>& words) {
  // Anything but exactly one device word falls through to the usage text.
  const std::string device = words.size() == 2 ? upper(words[1]) : "";
  if (device == "SCM1") return {0, scm_calls_.format(4)};
  if (device == "PWM1") return {0, pwm_calls_.format(6)};
  return usage("calls SCM1|PWM1");
}

Reply Terminal::camera(const std::vector<std::string>& words) {
  // All words after `camera` are joined into one spec.
  if (words.size() < 2) return usage("camera sim [--size WxH] [--fps N] [--format yv12|nv12|yuyv] [--buffers N]|absent|/dev/videoN");
  const std::string error = set_camera(join(words, 1));
  if (!error.empty()) return {1, "termsim: " + error + "\n"};
  return {};
}

// Splits the spec on whitespace and accepts "sim" with options, "absent", or a single word
// starting with '/'. The spec is checked before the old camera is touched, so a bad one leaves it
// running. Once it passes, the old camera and dev/CAM1 are removed. If serving or linking then
// fails, CAM1 stays absent and current_ keeps the old spec. For example, "/dev/video0" makes
// dev/CAM1 a symlink to it.
std::string Terminal::set_camera(const std::string& spec) {
  std::istringstream in(spec);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return "no camera given";
  std::optional<sim::CameraConfig> config;
  if (words[0] == "sim") {
    std::string error;
    config = sim::parse_camera_options({words.begin() + 1, words.end()}, error);
    if (!config) return error;
  } else if ((words[0] != "absent" && words[0].front() != '/') || words.size() != 1) {
    return "unknown camera " + spec + " (sim [options], absent or a device path)";
  }
  // The old camera goes first: a stream on it ends.
  const fs::path entry = root_ / "dev" / "CAM1";
  camera_.reset();
  std::error_code ec;
  fs::remove(entry, ec);
  // Holds "absent" while nothing serves CAM1, so a failure below reports it that way.
  cam1_ = "absent";
  if (config) {
    try {
      camera_ = std::make_unique<sim::CameraServer>(entry.string(), *config, &camera_totals_);
    } catch (const std::exception& e) {
      return std::string("cannot serve CAM1: ") + e.what();
    }
  } else if (words[0] != "absent") {
    // The link's target is not checked for existence.
    fs::create_symlink(words[0], entry, ec);
    if (ec) return "cannot link CAM1 to " + words[0] + ": " + ec.message();
  }
  cam1_ = spec;
  current_.cam1 = spec;
  return {};
}

// An event this terminal lacks is not an error: status 0 with a note. Each wide character is cast
// to char, which keeps ASCII names as they are.
Reply Terminal::signal_event(const wchar_t* name) {
  if (events_->signal(name)) return {};
  std::string narrow;
  for (const wchar_t* p = name; *p; ++p) narrow += static_cast<char>(*p);
  return {0, "termsim: no " + narrow + " on this terminal; nothing was signalled\n"};
}

void Terminal::notify_port(const std::string& name, sim::DriverSignal signal) {
  Port* port = find_port(name);
  // A signal for a missing or host-linked port is dropped without a word.
  if (port && port->pty) port->pty->signal(signal);
}

Terminal::Port* Terminal::find_port(const std::string& name) {
  auto it = ports_.find(port_name(name));
  return it == ports_.end() ? nullptr : &it->second;
}

}  // namespace termsim
