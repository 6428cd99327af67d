// The terminal clock, scaled by TERMINAL_TIME_SCALE.
#include "kernel/clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "no_destroy.h"

namespace kernel::clock {
namespace {

// Longest real duration handed out, so that deadlines never overflow.
constexpr double kMaxRealNs = 1e17;  // about three years

// Any unset, empty, partly numeric, non-finite, zero or negative setting gives 1.0, so a bad value
// runs the clock at real speed. For example, "2.5x" stops strtod at 'x' and is refused.
double scale_from_environment() {
  const char* text = std::getenv("TERMINAL_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0) return 1.0;
  return value;
}

// Platform time is base_ms plus the real time since base_real, divided by the scale.
struct ClockState {
  std::mutex mutex;
  // Members initialise in declaration order, so published_scale, declared after scale, starts from
  // the scale just parsed.
  double scale = scale_from_environment();
  steady::time_point base_real = steady::now();
  double base_ms = 0.0;
  std::atomic<double> published_scale{scale};

  // The caller must hold mutex, because reset_scale changes base_ms, base_real and scale together.
  // For example, base_ms 1000, scale 2 and 500 ms of real time elapsed give 1000 + 250 = 1250.
  double platform_ms_locked(steady::time_point at) const {
    std::chrono::duration<double, std::milli> elapsed = at - base_real;
    return base_ms + elapsed.count() / scale;
  }
};

ClockState& state() {
  static detail::NoDestroy<ClockState> instance;
  return instance.get();
}

}  // namespace

// Read without the mutex, so a reader racing reset_scale may briefly see the old scale.
double scale() { return state().published_scale.load(std::memory_order_relaxed); }

uint64_t now_ms() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<uint64_t>(s.platform_ms_locked(steady::now()));
}

steady::duration real(DWORD platform_ms) {
  double ns = static_cast<double>(platform_ms) * scale() * 1e6;
  // Example: 1000 platform ms at scale 2 is 2e9 ns. The cap keeps a large DWORD times a large
  // scale from overflowing steady::duration.
  if (ns > kMaxRealNs) ns = kMaxRealNs;
  return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::nano>(ns));
}

steady::time_point deadline(DWORD platform_ms) {
  // INFINITE becomes time_point::max, which remaining_ms turns back into INFINITE.
  if (platform_ms == INFINITE) return steady::time_point::max();
  return steady::now() + real(platform_ms);
}

DWORD remaining_ms(steady::time_point deadline) {
  if (deadline == steady::time_point::max()) return INFINITE;
  auto now = steady::now();
  if (deadline <= now) return 0;
  std::chrono::duration<double, std::milli> left = deadline - now;
  // Rounding up keeps a wait from reporting 0 before its deadline has passed. For example, 0.3
  // real ms left at scale 1 reports 1.
  double ms = std::ceil(left.count() / scale());
  // Capped one below INFINITE, so a finite deadline is never read back as an infinite wait.
  return ms >= static_cast<double>(INFINITE - 1) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

void reset_scale() {
  ClockState& s = state();
  std::lock_guard lock(s.mutex);
  auto now = steady::now();
  // The time so far is folded into base_ms at the old scale before the scale changes, so now_ms
  // continues without a jump.
  s.base_ms = s.platform_ms_locked(now);
  s.base_real = now;
  s.scale = scale_from_environment();
  s.published_scale.store(s.scale, std::memory_order_relaxed);
}

}  // namespace kernel::clock
