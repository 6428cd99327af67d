// Throughput of CMySerial (one message per byte, a handler that takes each byte)
// with a peer writing a pty as fast as it can, against a plain termios reader on
// the same kind of line in the same run and against the 115200-baud line rate;
// then the latency from a byte's write to its handler, one byte at a time.
// Goal: at least 20 times the line rate, p99 under 1 ms.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "MySerial.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace {

using steady = std::chrono::steady_clock;
constexpr double kLineRate = 11520.0;  // bytes/s at 115200 baud, 10 bits a byte
constexpr size_t kBytes = 200000;
constexpr size_t kLatencySamples = 2000;

double seconds(steady::duration d) { return std::chrono::duration<double>(d).count(); }

// A plain reader: blocking reads of whatever is there on the raw slave.
double plain_termios_rate(testing_support::PtyPair& line) {
  int fd = open(line.slave_path().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  std::vector<uint8_t> data(kBytes, 0x5A);
  auto start = steady::now();
  std::thread peer([&] { line.write(data); });
  size_t got = 0;
  uint8_t buffer[4096];
  while (got < kBytes) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got += static_cast<size_t>(n);
  }
  auto elapsed = steady::now() - start;
  peer.join();
  close(fd);
  return kBytes / seconds(elapsed);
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

}  // namespace

int main() {
  testing_support::TempRoot root;
  testing_support::PtyPair plain_line(root.path() / "dev", "COM5");
  const double plain = plain_termios_rate(plain_line);

  testing_support::PtyPair line(root.path() / "dev", "COM3");
  WNDCLASS wc{};
  wc.lpfnWndProc = &Owner::proc;
  wc.lpszClassName = L"BenchOwner";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, L"BenchOwner", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, nullptr);
  Owner owner;
  owner.serial = new CMySerial;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&owner));
  if (!owner.serial->OpenPort(hwnd, L"COM3:", 115200, nullptr)) {
    std::fprintf(stderr, "cannot open the port\n");
    return 1;
  }

  std::vector<uint8_t> data(kBytes, 0xA5);
  auto start = steady::now();
  std::thread peer([&] { line.write(data); });
  pump_until([&] { return owner.taken >= kBytes; });
  const double through = kBytes / seconds(steady::now() - start);
  peer.join();

  // Latency: the peer writes the next byte once the previous one was handled.
  std::vector<steady::time_point> writes, arrivals;
  writes.reserve(kLatencySamples);
  arrivals.reserve(kLatencySamples);
  owner.arrivals = &arrivals;
  owner.taken = 0;
  std::thread paced([&] {
    for (size_t i = 0; i < kLatencySamples; ++i) {
      while (owner.taken.load() < i) std::this_thread::yield();
      writes.push_back(steady::now());
      line.write("x");
    }
  });
  pump_until([&] { return owner.taken >= kLatencySamples; });
  paced.join();
  std::vector<double> latency_us;
  for (size_t i = 0; i < kLatencySamples; ++i)
    latency_us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - writes[i]).count());
  std::sort(latency_us.begin(), latency_us.end());
  const double p50 = latency_us[latency_us.size() / 2];
  const double p99 = latency_us[latency_us.size() * 99 / 100];

  owner.serial->ClosePort();
  delete owner.serial;
  DestroyWindow(hwnd);

  std::printf("CMySerial:          %10.0f bytes/s\n", through);
  std::printf("plain termios read: %10.0f bytes/s\n", plain);
  std::printf("line rate 115200:   %10.0f bytes/s\n", kLineRate);
  std::printf("CMySerial / line rate:    %8.1f  (goal >= 20)\n", through / kLineRate);
  std::printf("CMySerial / plain reader: %8.3f\n", through / plain);
  std::printf("latency write -> handler: p50 %.0f us, p99 %.0f us  (goal p99 < 1000 us)\n", p50,
              p99);
  return 0;
}
