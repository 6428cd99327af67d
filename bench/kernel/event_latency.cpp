// Signal-to-wake latency of events against a bare condition variable, measured
// in one run: ping-pong between two threads over two auto-reset events, between
// two processes over two named events, and between two threads over a pthread
// condition variable. Prints median and p99 of the round trips and the ratios.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/paths.h"
#include "winbase.h"

// Handed to posix_spawn so the echo process gets this environment, including TERMINAL_ROOT.
extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

constexpr int kRounds = 20000;
// Round trips run first and discarded, for each measurement.
constexpr int kWarmup = 500;
// Names the parent creates and the echo process opens, so both refer to the same two events.
constexpr const wchar_t* kPing = L"BenchPing";
constexpr const wchar_t* kPong = L"BenchPong";

struct Stats {
  double median_us;
  double p99_us;
};

// Takes the sample at index q × (n − 1), truncated: with 20000 samples the median is index 9999
// and p99 index 19799.
Stats stats_of(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
  return {at(0.5), at(0.99)};
}

// Times each round trip: ping() wakes the other side, pong() waits for its answer.
template <class Ping, class Pong>
Stats measure(Ping ping, Pong pong) {
  std::vector<double> samples;
  samples.reserve(kRounds);
  for (int i = 0; i < kWarmup + kRounds; ++i) {
    auto start = steady::now();
    ping();
    pong();
    std::chrono::duration<double, std::micro> took = steady::now() - start;
    // Only rounds after the warmup are kept, so exactly kRounds samples go to stats_of.
    if (i >= kWarmup) samples.push_back(took.count());
  }
  return stats_of(std::move(samples));
}

Stats condition_variable_pingpong() {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0: ours, 1: the echo thread's
  bool stop = false;
  std::thread echo([&] {
    std::unique_lock lock(m);
    for (;;) {
      // The predicate rechecks turn under the lock, so a notify sent before this wait starts is
      // not lost.
      cv.wait(lock, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv.notify_all();
    }
  });
  Stats s = measure(
      [&] {
        std::lock_guard lock(m);
        turn = 1;
        cv.notify_all();
      },
      [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return turn == 0; });
      });
  {
    std::lock_guard lock(m);
    // Set under the lock so the echo thread's predicate sees it and returns.
    stop = true;
  }
  cv.notify_all();
  echo.join();
  return s;
}

struct EchoPair {
  HANDLE ping;
  HANDLE pong;
};

// Loops exactly as many times as measure runs rounds, so it answers every ping and then returns;
// with fewer, the last wait for a pong would never end.
DWORD WINAPI EchoThread(LPVOID arg) {
  auto* pair = static_cast<EchoPair*>(arg);
  for (int i = 0; i < kWarmup + kRounds; ++i) {
    WaitForSingleObject(pair->ping, INFINITE);
    SetEvent(pair->pong);
  }
  return 0;
}

Stats event_pingpong_threads() {
  // Two auto-reset events, unsignalled: each SetEvent releases one wait and resets.
  EchoPair pair{CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  HANDLE echo = CreateThread(nullptr, 0, EchoThread, &pair, 0, nullptr);
  Stats s = measure([&] { SetEvent(pair.ping); }, [&] { WaitForSingleObject(pair.pong, INFINITE); });
  // The echo thread returns after its last pong, so this wait does not block long.
  WaitForSingleObject(echo, INFINITE);
  CloseHandle(echo);
  CloseHandle(pair.ping);
  CloseHandle(pair.pong);
  return s;
}

int echo_process() {
  EchoPair pair{OpenEvent(EVENT_ALL_ACCESS, FALSE, kPing), OpenEvent(EVENT_ALL_ACCESS, FALSE, kPong)};
  // Exit status 2 when either named event was not found; the parent then reports that the echo
  // process failed.
  if (!pair.ping || !pair.pong) return 2;
  EchoThread(&pair);
  return 0;
}

bool event_pingpong_processes(Stats& out) {
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, kPing);
  // Both events exist before the spawn, so the child's OpenEvent calls find them.
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, kPong);
  // /proc/self/exe runs this same program again with --echo, which main sends to echo_process.
  char self[] = "/proc/self/exe";
  char role[] = "--echo";
  char* argv[] = {self, role, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return false;
  out = measure([&] { SetEvent(ping); }, [&] { WaitForSingleObject(pong, INFINITE); });
  int status = 0;
  waitpid(pid, &status, 0);
  CloseHandle(ping);
  CloseHandle(pong);
  // Success only when the child exited normally with status 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(const char* what, const Stats& s, const Stats& base) {
  std::printf("%-34s median %8.2f us  p99 %8.2f us   x%.2f / x%.2f of the condition variable\n", what,
              s.median_us, s.p99_us, s.median_us / base.median_us, s.p99_us / base.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  // The spawned copy takes the echo role and never measures.
  if (argc > 1 && std::strcmp(argv[1], "--echo") == 0) return echo_process();

  // A terminal root of our own for the named events.
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-root-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  setenv("TERMINAL_ROOT", pattern.c_str(), 1);
  kernel::reset_terminal_root();

  std::printf("round trips of %d ping-pongs (one-way latency is about half)\n", kRounds);
  Stats cv = condition_variable_pingpong();
  std::printf("%-34s median %8.2f us  p99 %8.2f us\n", "condition variable, two threads", cv.median_us,
              cv.p99_us);
  report("auto-reset events, two threads", event_pingpong_threads(), cv);
  Stats processes{};
  bool ok = event_pingpong_processes(processes);
  if (ok) report("named events, two processes", processes, cv);
  else std::printf("named events, two processes: the echo process failed\n");

  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return ok ? 0 : 1;
}
