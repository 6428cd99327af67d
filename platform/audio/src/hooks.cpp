// The installed test hooks of the waveform calls.
#include "audio/hooks.h"

#include <atomic>

namespace {

std::atomic<audio::CallHooks*> g_hooks{nullptr};

}  // namespace

namespace audio {

void set_call_hooks(CallHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

CallHooks* call_hooks() { return g_hooks.load(std::memory_order_acquire); }

}  // namespace audio
