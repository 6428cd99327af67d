// "SCM1:" served in process by the simulated system control driver, every call
// journalled as "scm <code>"; the output of chosen calls can be scripted.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_server.h"
#include "journal.h"
#include "scm_device.h"

namespace testing_support {

class ScmService {
 public:
  // Serves root/dev/SCM1; calls go to `journal` when one is given.
  explicit ScmService(const std::filesystem::path& root, Journal* journal = nullptr);
  ~ScmService();
  ScmService(const ScmService&) = delete;
  ScmService& operator=(const ScmService&) = delete;

  sim::ScmDriver& driver() { return driver_; }

  // The next calls with this code answer these outputs, one a call, in place of
  // the driver's output (its state changes and result stay).
  void script(DWORD code, std::vector<std::vector<BYTE>> outputs);
  // Runs on the server's thread as a call comes, before it is answered; what
  // it returns, unless empty, is journalled right after the call.
  void on_call(std::function<std::string(DWORD code)> note);
  std::vector<DWORD> calls() const;  // codes, in order
  void stop();  // "SCM1:" goes away

 private:
  kernel::DeviceReply handle(const kernel::DeviceRequest& request);

  sim::ScmDriver driver_;
  Journal* journal_;
  mutable std::mutex mutex_;
  std::map<DWORD, std::vector<std::vector<BYTE>>> scripted_;
  std::function<std::string(DWORD)> note_;
  std::vector<DWORD> calls_;
  std::unique_ptr<sim::DeviceServer> server_;
};

}  // namespace testing_support
