// The running simulated terminal: drivers, events, ports and the shell stand-ins.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "call_journal.h"
#include "camera_server.h"
#include "children.h"
#include "device_server.h"
#include "driver_events.h"
#include "layout.h"
#include "pty_port.h"
#include "pwm_driver.h"
#include "reply.h"
#include "scm_device.h"
#include "sound_card.h"
#include "up_options.h"

namespace termsim {

class Terminal {
 public:
  // Brings everything up; throws with a readable message on failure.
  Terminal(std::filesystem::path root, const UpOptions& options, const BuildPaths& build);
  ~Terminal();

  Reply command(const std::vector<std::string>& words);
  Children& children() { return children_; }
  // What it runs now: as brought up, with the peers and the camera swapped and
  // the media taken out or put back since.
  Configuration configuration() const;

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
  // The sound card (terminal_audio.cpp).
  void bring_up_audio(bool served);
  void take_down_audio();
  Reply plug(const std::vector<std::string>& words);
  Reply unplug(const std::vector<std::string>& words);
  Reply jack(const std::vector<std::string>& words, bool plugged);
  Reply mic(const std::vector<std::string>& words);
  void add_audio_state(std::vector<std::pair<std::string, std::string>>& lines) const;
  Reply calls(const std::vector<std::string>& words);
  Reply media(const std::vector<std::string>& words);
  Reply camera(const std::vector<std::string>& words);
  // Serves CAM1 as the camera option says; the error text when it is bad.
  std::string set_camera(const std::string& spec);
  Reply signal_event(const wchar_t* name);
  void notify_port(const std::string& port, sim::DriverSignal signal);
  Port* find_port(const std::string& name);

  std::filesystem::path root_;
  UpOptions current_;
  sim::ScmDriver scm_;
  sim::PwmDriver pwm_;
  sim::CallJournal scm_calls_;
  sim::CallJournal pwm_calls_;
  std::unique_ptr<sim::DeviceServer> scm_server_;
  std::unique_ptr<sim::DeviceServer> pwm_server_;
  std::unique_ptr<sim::DriverEvents> events_;
  std::map<std::string, Port> ports_;
  bool external_power_ = false;
  bool audio_ = false;
  sim::SoundCardState sound_;
  Children children_;
  sim::CameraTotals camera_totals_;
  std::unique_ptr<sim::CameraServer> camera_;
  std::string cam1_ = "absent";
};

}  // namespace termsim
