// The kernel calls of the menu as the tests see them, through the kernel's test
// hooks (kernel/hooks.h), installed for the whole test program.
#include "support/kernel_calls.h"

#include <mutex>

#include "kernel/hooks.h"

namespace menu_testing {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

KernelCalls& record() {
  static KernelCalls* r = new KernelCalls;  // outlives every caller
  return *r;
}

class Hooks : public kernel::CallHooks {
 public:
  DWORD snapshot_called() override {
    std::lock_guard guard(lock());
    record().log.push_back("snapshot");
    if (record().snapshot_failures.empty()) return 0;
    const DWORD error = record().snapshot_failures.front();
    record().snapshot_failures.pop_front();
    return error;
  }
  void snapshot_taken(HANDLE snapshot) override {
    std::lock_guard guard(lock());
    record().snapshots_taken.push_back(snapshot);
  }
  void snapshot_closing(HANDLE snapshot) override {
    std::lock_guard guard(lock());
    record().snapshots_closed.push_back(snapshot);
  }
  bool terminate_called(HANDLE) override {
    std::lock_guard guard(lock());
    record().log.push_back("terminate");
    if (record().terminate_results.empty()) return true;
    const bool pass = record().terminate_results.front();
    record().terminate_results.pop_front();
    return pass;
  }
  void sleep_called(DWORD ms) override {
    std::function<void(DWORD)> hook;
    {
      std::lock_guard guard(lock());
      record().log.push_back("sleep " + std::to_string(ms));
      hook = record().on_sleep;
    }
    if (hook) hook(ms);
  }
};

// Installed before main and never removed: calls may come until the program ends.
[[maybe_unused]] const bool installed = [] {
  static Hooks* hooks = new Hooks;
  kernel::set_call_hooks(hooks);
  return true;
}();

}  // namespace

KernelCalls& calls() { return record(); }

void reset_calls() {
  std::lock_guard guard(lock());
  record() = KernelCalls{};
}

}  // namespace menu_testing
