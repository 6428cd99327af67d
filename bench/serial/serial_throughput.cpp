// CMySerial on its programs' own path, each figure against its baseline in the
// same run:
//  1. delivery with a peer writing a pty as fast as it can, for an owner on a
//     plain thread and for an owner on the Qt thread (as every program has it),
//     against the 115200-baud line rate (goal >= 20, >= 4 on one processor) and
//     against a plain termios reader taking one byte per read;
//  2. CPU of the owner and reader threads together, in % of one core, with the
//     peer writing at the line's own pace for 5 s at 19200 and 115200 baud,
//     against a plain blocking termios reader at the same pace (goal <= 10 % at
//     19200), a bare relay of two threads and a relay to the Qt thread;
//  3. p50 and p99 from a byte's write to its handler (goal p99 < 1 ms).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MySerial.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace {

using steady = std::chrono::steady_clock;
constexpr double kLineRate = 11520.0;  // bytes/s at 115200 baud, 10 bits a byte
constexpr size_t kFlatOutBytes = 200000;
constexpr double kPacedSeconds = 5.0;
constexpr size_t kLatencySamples = 2000;

double seconds(steady::duration d) { return std::chrono::duration<double>(d).count(); }

// A peer at the line's own pace: one byte every ten bit times. Its own CPU is
// told back, so that it can be taken off the process's.
// What a paced run cost the process: CPU and context switches, less the peer's.
struct Usage {
  double cpu = 0;       // seconds
  double switches = 0;  // voluntary and involuntary
};

Usage usage(int who) {
  rusage u{};
  getrusage(who, &u);
  return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
}

struct Paced {
  double cpu_core;         // % of one core
  double switches_a_byte;  // context switches
};

void paced_peer(testing_support::PtyPair& line, unsigned baud, size_t count, Usage& spent) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  const Usage start = usage(RUSAGE_THREAD);
  const long period_ns = static_cast<long>(1e10 / baud);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (size_t i = 0; i < count; ++i) {
    next.tv_nsec += period_ns;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    uint8_t byte = static_cast<uint8_t>(i);
    line.write(&byte, 1);
  }
  const Usage end = usage(RUSAGE_THREAD);
  spent = {end.cpu - start.cpu, end.switches - start.switches};
}

// Per thread, by thread id: context switches, voluntary and not, and the time
// it has run.
struct ThreadUse {
  long voluntary = 0, involuntary = 0;
  long long run_ns = 0;
};

std::map<int, ThreadUse> thread_use() {
  std::map<int, ThreadUse> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(entry.path() / "status");
    std::string key;
    long value = 0;
    auto& row = out[std::stoi(entry.path().filename().string())];
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" && status >> value) row.voluntary = value;
      else if (key == "nonvoluntary_ctxt_switches:" && status >> value) row.involuntary = value;
    }
    std::ifstream(entry.path() / "schedstat") >> row.run_ns;
  }
  return out;
}

bool g_per_thread = false;

// Runs the peer at the line's pace while `take` takes `count` bytes.
template <class Take>
Paced paced_run(testing_support::PtyPair& line, unsigned baud, size_t count, Take take) {
  Usage peer{};
  const auto before = thread_use();
  const Usage start = usage(RUSAGE_SELF);
  auto t0 = steady::now();
  std::thread writer([&] { paced_peer(line, baud, count, peer); });
  take();
  writer.join();
  const double wall = seconds(steady::now() - t0);
  const Usage end = usage(RUSAGE_SELF);
  if (g_per_thread)
    for (auto& [tid, row] : thread_use()) {
      auto old = before.count(tid) ? before.at(tid) : ThreadUse{};
      std::printf("  thread %d: %.2f voluntary, %.2f involuntary switches, %.1f us run a byte\n", tid,
                  double(row.voluntary - old.voluntary) / count,
                  double(row.involuntary - old.involuntary) / count,
                  (row.run_ns - old.run_ns) / 1e3 / count);
    }
  return {100.0 * (end.cpu - start.cpu - peer.cpu) / wall,
          (end.switches - start.switches - peer.switches) / count};
}

size_t paced_count(unsigned baud) { return static_cast<size_t>(kPacedSeconds * baud / 10); }

// The plain reader: a raw blocking slave, one byte per read.
class PlainReader {
 public:
  explicit PlainReader(testing_support::PtyPair& line) {
    fd_ = open(line.slave_path().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetspeed(&t, B115200);
    tcsetattr(fd_, TCSANOW, &t);
    tcflush(fd_, TCIFLUSH);
  }
  ~PlainReader() { close(fd_); }
  void take(size_t count) {
    for (size_t got = 0; got < count;) {
      uint8_t byte;
      if (read(fd_, &byte, 1) == 1) ++got;
    }
  }

 private:
  int fd_ = -1;
};

double plain_flat_out(testing_support::PtyPair& line) {
  PlainReader reader(line);
  std::vector<uint8_t> data(kFlatOutBytes, 0x5A);
  auto start = steady::now();
  std::thread peer([&] { line.write(data); });
  reader.take(kFlatOutBytes);
  auto elapsed = steady::now() - start;
  peer.join();
  return kFlatOutBytes / seconds(elapsed);
}

Paced plain_paced_cpu(testing_support::PtyPair& line, unsigned baud) {
  PlainReader reader(line);
  const size_t count = paced_count(baud);
  return paced_run(line, baud, count, [&] {
    std::thread taker([&] { reader.take(count); });
    taker.join();
  });
}

// The hand-over with nothing of ours: a blocking termios reader takes each byte
// and hands it to a second thread over an event, waiting for its answer. Two
// threads woken a byte, as CMySerial's reader and owner: what the scheduler
// alone costs under the machine's load.
class BareRelay {
 public:
  explicit BareRelay(testing_support::PtyPair& line)
      : reader_(line), ask_(eventfd(0, EFD_CLOEXEC)), answer_(eventfd(0, EFD_CLOEXEC)) {}
  ~BareRelay() {
    close(ask_);
    close(answer_);
  }
  template <class OnByte>
  void run(size_t count, OnByte on_byte) {
    std::thread handler([&] {
      for (size_t i = 0; i < count; ++i) {
        await(ask_);
        on_byte();
        signal(answer_);
      }
    });
    for (size_t i = 0; i < count; ++i) {
      reader_.take(1);
      signal(ask_);
      await(answer_);
    }
    handler.join();
  }

 private:
  static void signal(int fd) {
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  static void await(int fd) {
    uint64_t n = 0;
    (void)!::read(fd, &n, sizeof n);
  }
  PlainReader reader_;
  int ask_, answer_;
};

Paced bare_relay_paced_cpu(testing_support::PtyPair& line, unsigned baud) {
  const size_t count = paced_count(baud);
  BareRelay relay(line);
  return paced_run(line, baud, count, [&] { relay.run(count, [] {}); });
}

// The same hand-over with the Qt thread as the second: it sleeps in Qt's event
// loop and is woken through Qt's dispatcher, as a program's owner is, and answers
// over an atomic wait. What Qt's own wake-up adds to the bare relay.
Paced qt_relay_paced_cpu(testing_support::PtyPair& line, unsigned baud) {
  PlainReader reader(line);
  const auto count = static_cast<uint32_t>(paced_count(baud));
  auto* dispatcher = QAbstractEventDispatcher::instance();
  std::atomic<uint32_t> asked{0}, answered{0};
  std::atomic<bool> sleeping{false};
  return paced_run(line, baud, count, [&] {
    std::thread handing([&] {
      for (uint32_t i = 1; i <= count; ++i) {
        reader.take(1);
        asked.store(i);
        if (sleeping.load()) dispatcher->wakeUp();
        for (uint32_t now = answered.load(); now < i; now = answered.load()) answered.wait(now);
      }
    });
    QTimer guard;  // a timer running, as the owner's pump has one
    guard.start(20);
    for (uint32_t done = 0; done < count;) {
      if (asked.load() > done) {
        answered.store(++done);
        answered.notify_one();
        continue;
      }
      sleeping.store(true);
      if (asked.load() == done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      sleeping.store(false);
    }
    handing.join();
  });
}

struct Owner {
  CMySerial* serial = nullptr;
  std::atomic<size_t> taken{0};
  std::vector<steady::time_point>* arrivals = nullptr;
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Owner*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (message == WM_SERIAL_RXBYTE && self) {
      self->serial->GetByte();
      if (self->arrivals) self->arrivals->push_back(steady::now());
      ++self->taken;
      return 0;
    }
    return DefWindowProc(hwnd, message, wparam, lparam);
  }
};

void pump_until(const std::function<bool()>& done) {
  UINT_PTR guard = SetTimer(nullptr, 0, 20, nullptr);
  while (!done()) {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) break;
    DispatchMessage(&msg);
  }
  KillTimer(nullptr, guard);
}

// CMySerial owned by a window of the calling thread, open on COM3 at `baud`.
class Session {
 public:
  Session(unsigned baud) {
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &Owner::proc;
      wc.lpszClassName = L"BenchOwner";
      RegisterClass(&wc);
      return true;
    }();
    (void)registered;
    hwnd_ = CreateWindowEx(0, L"BenchOwner", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
    owner.serial = new CMySerial;
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&owner));
    if (!owner.serial->OpenPort(hwnd_, L"COM3:", baud, nullptr)) {
      std::fprintf(stderr, "cannot open the port\n");
      std::exit(1);
    }
  }
  ~Session() {
    owner.serial->ClosePort();
    delete owner.serial;
    DestroyWindow(hwnd_);
  }
  Owner owner;

 private:
  HWND hwnd_ = nullptr;
};

double serial_flat_out(testing_support::PtyPair& line) {
  Session session(115200);
  std::vector<uint8_t> data(kFlatOutBytes, 0xA5);
  auto start = steady::now();
  std::thread peer([&] { line.write(data); });
  pump_until([&] { return session.owner.taken >= kFlatOutBytes; });
  const double rate = kFlatOutBytes / seconds(steady::now() - start);
  peer.join();
  return rate;
}

Paced serial_paced_cpu(testing_support::PtyPair& line, unsigned baud) {
  Session session(baud);
  const size_t count = paced_count(baud);
  return paced_run(line, baud, count,
                   [&] { pump_until([&] { return session.owner.taken >= count; }); });
}

struct Latency {
  double p50, p99;  // us
};

// The peer writes a byte 200 us after the last one was handled, so that every
// byte meets threads that have gone to sleep, as at the line's pace; `taken` and
// `arrivals` are kept by the handler that `run` drives until all are in.
template <class Run>
Latency paced_latency(testing_support::PtyPair& line, std::atomic<size_t>& taken,
                      std::vector<steady::time_point>& arrivals, Run run) {
  std::vector<steady::time_point> writes;
  writes.reserve(kLatencySamples);
  arrivals.reserve(kLatencySamples);
  std::thread paced([&] {
    for (size_t i = 0; i < kLatencySamples; ++i) {
      while (taken.load() < i) std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      writes.push_back(steady::now());
      line.write("x");
    }
  });
  run();
  paced.join();
  std::vector<double> us;
  for (size_t i = 0; i < kLatencySamples; ++i)
    us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - writes[i]).count());
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

Latency serial_latency(testing_support::PtyPair& line) {
  Session session(115200);
  std::vector<steady::time_point> arrivals;
  session.owner.arrivals = &arrivals;
  return paced_latency(line, session.owner.taken, arrivals, [&] {
    pump_until([&] { return session.owner.taken >= kLatencySamples; });
  });
}

Latency bare_relay_latency(testing_support::PtyPair& line) {
  std::atomic<size_t> taken{0};
  std::vector<steady::time_point> arrivals;
  BareRelay relay(line);
  return paced_latency(line, taken, arrivals, [&] {
    relay.run(kLatencySamples, [&] {
      arrivals.push_back(steady::now());
      ++taken;
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing_support::TempRoot root;
  testing_support::PtyPair plain_line(root.path() / "dev", "COM5");
  testing_support::PtyPair line(root.path() / "dev", "COM3");

  // "paced BAUD [threads]" or "latency" runs that figure alone, for profiling;
  // "threads" adds each thread's context switches.
  if (argc >= 3 && std::string_view(argv[1]) == "paced") {
    const unsigned baud = static_cast<unsigned>(std::atoi(argv[2]));
    g_per_thread = argc >= 4 && std::string_view(argv[3]) == "threads";
    const Paced serial = serial_paced_cpu(line, baud);
    const Paced plain = plain_paced_cpu(plain_line, baud);
    const Paced relay = bare_relay_paced_cpu(plain_line, baud);
    const Paced qt_relay = qt_relay_paced_cpu(plain_line, baud);
    std::printf("CPU at %u baud pace (switches a byte): CMySerial Qt owner %.1f %% (%.2f), plain reader %.1f %% (%.2f), bare relay %.1f %% (%.2f), Qt relay %.1f %% (%.2f)\n",
                baud, serial.cpu_core, serial.switches_a_byte, plain.cpu_core, plain.switches_a_byte,
                relay.cpu_core, relay.switches_a_byte, qt_relay.cpu_core, qt_relay.switches_a_byte);
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "latency") {
    const Latency serial = serial_latency(line);
    const Latency bare = bare_relay_latency(plain_line);
    std::printf("latency write -> handler (Qt owner): p50 %.0f us, p99 %.0f us; bare relay p50 %.0f us, p99 %.0f us\n",
                serial.p50, serial.p99, bare.p50, bare.p99);
    return 0;
  }

  const double plain = plain_flat_out(plain_line);
  double plain_owner = 0;
  std::thread plain_thread([&] { plain_owner = serial_flat_out(line); });
  plain_thread.join();
  const double qt_owner = serial_flat_out(line);

  const unsigned bauds[] = {19200, 115200};
  Paced cpu_serial[2], cpu_plain[2], cpu_relay[2], cpu_qt_relay[2];
  for (int i = 0; i < 2; ++i) {
    cpu_plain[i] = plain_paced_cpu(plain_line, bauds[i]);
    cpu_relay[i] = bare_relay_paced_cpu(plain_line, bauds[i]);
    cpu_qt_relay[i] = qt_relay_paced_cpu(plain_line, bauds[i]);
    cpu_serial[i] = serial_paced_cpu(line, bauds[i]);
  }
  const Latency latency = serial_latency(line);
  const Latency bare = bare_relay_latency(plain_line);

  std::printf("plain termios reader, 1 byte/read: %10.0f bytes/s\n", plain);
  std::printf("CMySerial, plain owner:            %10.0f bytes/s\n", plain_owner);
  std::printf("CMySerial, Qt owner:               %10.0f bytes/s\n", qt_owner);
  std::printf("line rate 115200:                  %10.0f bytes/s\n", kLineRate);
  std::printf("plain owner / line rate:   %8.2f  (goal >= 20, >= 4 on one CPU)\n", plain_owner / kLineRate);
  std::printf("Qt owner / line rate:      %8.2f  (goal >= 20, >= 4 on one CPU)\n", qt_owner / kLineRate);
  std::printf("plain reader / line rate:  %8.2f\n", plain / kLineRate);
  std::printf("plain owner / plain reader: %7.3f\n", plain_owner / plain);
  std::printf("Qt owner / plain reader:    %7.3f\n", qt_owner / plain);
  for (int i = 0; i < 2; ++i)
    std::printf("CPU at %6u baud pace: CMySerial Qt owner %5.1f %%, plain reader %5.1f %%, bare relay %5.1f %%, Qt relay %5.1f %% of a core%s\n"
                "  context switches a byte: CMySerial %.2f, plain reader %.2f, bare relay %.2f, Qt relay %.2f\n",
                bauds[i], cpu_serial[i].cpu_core, cpu_plain[i].cpu_core, cpu_relay[i].cpu_core,
                cpu_qt_relay[i].cpu_core, bauds[i] == 19200 ? "  (goal <= 10 %)" : "",
                cpu_serial[i].switches_a_byte, cpu_plain[i].switches_a_byte, cpu_relay[i].switches_a_byte,
                cpu_qt_relay[i].switches_a_byte);
  std::printf("latency write -> handler (Qt owner): p50 %.0f us, p99 %.0f us  (goal p99 < 1000 us)\n",
              latency.p50, latency.p99);
  std::printf("latency write -> handler, bare relay of two threads: p50 %.0f us, p99 %.0f us\n", bare.p50,
              bare.p99);
  return 0;
}
