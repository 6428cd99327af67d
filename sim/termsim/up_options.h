// What `termsim up` was asked for.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace termsim {

struct PortSpec {
  std::string peer = "silent";         // a peer name, or "absent"
  std::vector<std::string> options;    // the peer's options
  std::string host_device;             // set: link to this host tty, no peer
};

struct UpOptions {
  std::map<std::string, PortSpec> ports{{"COM2", {}}, {"COM3", {}}, {"COM6", {}}};
  bool scm = true;
  bool pwm = true;
  bool events = true;
  std::string cam1 = "sim";  // "sim [options]", "absent" or a host device path
  bool audio = true;  // the sound card dev/audio.conf
  bool sd = true;     // the SD card in at the start
  bool usb = true;    // the USB stick in at the start
  std::set<std::string> named;  // the parts an option named: COM2, CAM1, SCM1, audio, ...
};

// Words after "up" (without --root); nullopt with error set on a bad option. Port
// options and names are taken in any case (--COM2, com2), as the terminal does.
// A later option for a port replaces an earlier one.
std::optional<UpOptions> parse_up_options(const std::vector<std::string>& words, std::string& error);

// A port name as the terminal knows it ("com2" -> "COM2"); empty when it is none.
std::string port_name(const std::string& text);

// What a terminal was brought up with, one (part, setting) pair per line, in a
// fixed order: COM2, COM3, COM6, CAM1, SCM1, PWM1, events, audio, sd, usb.
using Configuration = std::vector<std::pair<std::string, std::string>>;
Configuration describe(const UpOptions& options);
std::string format(const Configuration& configuration);
Configuration parse_configuration(const std::string& text);

// The options of `up`, for the help text: the table of up_options.txt.
extern const char* const kUpOptionsHelp;

// "uart-loop --after 3" or "/dev/ttyUSB0".
PortSpec parse_port_spec(const std::string& text);
// The other way round: the spec as one text.
std::string spec_text(const PortSpec& spec);

}  // namespace termsim
