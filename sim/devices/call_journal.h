// The control calls a device server took, oldest first, with the time since the
// journal began (the terminal came up), for tests that check sequences and
// spacing. Keeps the newest kMaxCalls.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/device.h"

namespace sim {

struct DriverCall {
  std::chrono::steady_clock::duration at;  // since the journal began
  DWORD code = 0;
  std::vector<BYTE> input;
  DWORD status = 0;
};

class CallJournal {
 public:
  static constexpr size_t kMaxCalls = 65536;

  CallJournal();

  void record(const kernel::DeviceRequest& request, const kernel::DeviceReply& reply);
  std::vector<DriverCall> calls() const;

  // One line per call: seconds with three decimals, the code in hex with
  // code_digits digits, "in=" and the input size, the input in hex or "-",
  // "status=" and the status, e.g. "1.004 0x1001 in=0 - status=0".
  std::string format(int code_digits) const;

 private:
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::deque<DriverCall> calls_;
};

}  // namespace sim
