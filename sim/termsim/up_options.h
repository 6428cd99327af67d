// What `termsim up` was asked for.
#pragma once

#include <map>
#include <optional>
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
};

// Words after "up" (without --root); nullopt with error set on a bad option.
std::optional<UpOptions> parse_up_options(const std::vector<std::string>& words, std::string& error);

// "uart-loop --after 3" or "/dev/ttyUSB0".
PortSpec parse_port_spec(const std::string& text);

}  // namespace termsim
