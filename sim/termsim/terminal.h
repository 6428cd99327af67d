// The running simulated terminal: drivers, events, ports and the shell stand-ins.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "call_journal.h"
#include "children.h"
#include "device_server.h"
#include "driver_events.h"
#include "layout.h"
#include "pty_port.h"
#include "pwm_driver.h"
#include "reply.h"
#include "scm_device.h"
#include "up_options.h"

namespace termsim {

class Terminal {
 public:
  // Brings everything up; throws with a readable message on failure.
  Terminal(std::filesystem::path root, const UpOptions& options, const BuildPaths& build);
  ~Terminal();

  Reply command(const std::vector<std::string>& words);
  Children& children() { return children_; }

 private:
  struct Port {
    std::unique_ptr<sim::PtyPort> pty;  // null when linked to a host device
    std::string host_device;
  };

  Reply press_down(const std::vector<std::string>& words);
  Reply release(const std::vector<std::string>& words);
  Reply press(const std::vector<std::string>& words, bool pressed);
  Reply power(const std::vector<std::string>& words);
  Reply battery_warning(const std::vector<std::string>& words);
  Reply key(const std::vector<std::string>& words);
  Reply peer(const std::vector<std::string>& words);
  Reply state(const std::vector<std::string>& words);
  Reply traffic(const std::vector<std::string>& words);
  Reply calls(const std::vector<std::string>& words);
  Reply signal_event(const wchar_t* name);
  void notify_port(const std::string& port, sim::DriverSignal signal);
  Port* find_port(const std::string& name);

  std::filesystem::path root_;
  sim::ScmDriver scm_;
  sim::PwmDriver pwm_;
  sim::CallJournal scm_calls_;
  sim::CallJournal pwm_calls_;
  std::unique_ptr<sim::DeviceServer> scm_server_;
  std::unique_ptr<sim::DeviceServer> pwm_server_;
  std::unique_ptr<sim::DriverEvents> events_;
  std::map<std::string, Port> ports_;
  bool external_power_ = false;
  Children children_;
};

}  // namespace termsim
