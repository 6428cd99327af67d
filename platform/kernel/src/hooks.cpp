// The installed test hooks.
#include "kernel/hooks.h"

#include <atomic>

namespace {

std::atomic<kernel::CallHooks*> g_hooks{nullptr};

}  // namespace

namespace kernel {

void set_call_hooks(CallHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

CallHooks* call_hooks() { return g_hooks.load(std::memory_order_acquire); }

}  // namespace kernel
