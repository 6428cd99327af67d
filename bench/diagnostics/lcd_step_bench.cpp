// How soon a colour step reaches the screen: a full-screen window repainted in a
// new solid colour from a 500 ms timer, as the LCD test is, timed from the WM_TIMER
// that invalidates it to the end of the view widget's paint that shows the colour;
// against a bare QWidget filled and repainted from a QTimer, in the same run.
// Median and p99 over the steps, as fractions of the step. Options: --steps N
// (default 200); TERMINAL_TIME_SCALE shortens the step (500 ms at 1).
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/clock.h"
#include "user/view.h"
#include "windows.h"
#include "winuser.h"

namespace {

using steady = std::chrono::steady_clock;

// Step length at scale 1; main turns it into real time with kernel::clock::real.
constexpr UINT kStepMs = 500;
constexpr UINT_PTR kTimer = 1001;
// COLORREF holds 0x00BBGGRR, so the cycle runs red, green, blue, white, black; neighbours always
// differ, so each step changes the pixel.
constexpr COLORREF kColors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000};

// Shared by the window procedure, the paint filter and the loop in platform_run: pending is set at
// each tick and cleared once the new colour is seen.
struct Run {
  int steps = 200;
  int done = 0;
  int color = 0;
  bool pending = false;
  steady::time_point tick;
  std::vector<double> latencies;  // seconds
};

Run g_run;

LRESULT CALLBACK step_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam != kTimer) return 0;
      g_run.tick = steady::now();
      g_run.pending = true;
      // Advancing before the invalidate means the next paint uses the new colour; after index 4 it
      // wraps to 0.
      g_run.color = (g_run.color + 1) % 5;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 claims the background is erased, so no separate erase fills the window before
      // WM_PAINT does.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH brush = CreateSolidBrush(kColors[g_run.color]);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

// Lets the view widget paint, then takes the time if its surface shows the step's colour.
class PaintEnd : public QObject {
 public:
  explicit PaintEnd(HWND hwnd) : hwnd_(hwnd) {}
  // Runs the widget's own paint handler by calling event() directly, then samples the window;
  // returning true keeps Qt from handling the same Paint event again, and inside_ lets a Paint
  // event arriving during that call through.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint || inside_) return false;
    inside_ = true;
    object->event(event);
    inside_ = false;
    if (g_run.pending) {
      HDC dc = GetDC(hwnd_);
      // 512,300 is the centre of a 1024×600 surface, the size the bare widget uses.
      COLORREF shown = GetPixel(dc, 512, 300);
      ReleaseDC(hwnd_, dc);
      // A paint still showing the previous colour leaves pending and the tick as they are, so
      // latency runs to the first paint with the right colour.
      if (shown == kColors[g_run.color]) {
        g_run.latencies.push_back(std::chrono::duration<double>(steady::now() - g_run.tick).count());
        g_run.pending = false;
        ++g_run.done;
      }
    }
    return true;
  }

 private:
  HWND hwnd_;
  bool inside_ = false;
};

std::vector<double> platform_run(int steps) {
  g_run = Run{};
  g_run.steps = steps;
  WNDCLASS wc{};
  wc.lpfnWndProc = step_proc;
  wc.lpszClassName = L"BenchLcdStep";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, L"BenchLcdStep", L"bench lcd step", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr,
                             nullptr);
  // Syncing the view first lets the loop below find the Qt widget made for the new window, matched
  // by its title.
  user::view::sync();
  QWidget* widget = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QLatin1String("bench lcd step")) widget = w;
  if (!widget) {
    std::fprintf(stderr, "no view widget\n");
    std::exit(1);
  }
  PaintEnd filter(hwnd);
  widget->installEventFilter(&filter);
  SetTimer(hwnd, kTimer, kStepMs, nullptr);
  MSG msg;
  while (g_run.done < steps && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  KillTimer(hwnd, kTimer);
  widget->removeEventFilter(&filter);
  DestroyWindow(hwnd);
  return g_run.latencies;
}

class BareWidget : public QWidget {
 public:
  BareWidget(int steps, int step_ms) : steps_(steps) {
    setGeometry(0, 0, 1024, 600);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      tick_ = steady::now();
      pending_ = true;
      color_ = (color_ + 1) % 5;
      update();
    });
    timer_.start(step_ms);
  }
  std::vector<double> latencies;

 protected:
  // Fills with the same colours converted from COLORREF; latency is taken after the fill, as the
  // platform's is after the paint.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    COLORREF c = kColors[color_];
    p.fillRect(rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    p.end();
    if (pending_) {
      latencies.push_back(std::chrono::duration<double>(steady::now() - tick_).count());
      pending_ = false;
      // Once steps latencies are in, stopping the timer and quitting returns bare_run from exec.
      if (static_cast<int>(latencies.size()) >= steps_) {
        timer_.stop();
        QCoreApplication::quit();
      }
    }
  }

 private:
  int steps_;
  int color_ = 0;
  bool pending_ = false;
  steady::time_point tick_;
  QTimer timer_;
};

std::vector<double> bare_run(int steps, int step_ms) {
  BareWidget widget(steps, step_ms);
  widget.show();
  QCoreApplication::exec();
  return widget.latencies;
}

struct Summary {
  double median, p99;
};

// Sorts a copy and divides by the step; the p99 index is ceil(0.99 n) − 1, so 200 samples give
// index 197 and the median index 100.
Summary summarize(std::vector<double> v, double step) {
  std::sort(v.begin(), v.end());
  size_t p99 = (v.size() * 99 + 99) / 100 - 1;
  return {v[v.size() / 2] / step, v[std::min(p99, v.size() - 1)] / step};
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 200;
  // --steps takes the next argument with a floor of 10; a non-number reads as 0 and so becomes 10.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--steps") == 0) steps = std::max(10, std::atoi(argv[i + 1]));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  double step = std::chrono::duration<double>(kernel::clock::real(kStepMs)).count();
  Summary platform = summarize(platform_run(steps), step);
  // The bare widget's timer gets the same step in whole milliseconds, rounded: 0.5 s becomes 500.
  Summary bare = summarize(bare_run(steps, static_cast<int>(step * 1000 + 0.5)), step);
  std::printf("step: %.0f ms, %d steps\n", step * 1000, steps);
  std::printf("platform window: median %.4f  p99 %.4f of the step\n", platform.median, platform.p99);
  std::printf("bare QWidget:    median %.4f  p99 %.4f of the step\n", bare.median, bare.p99);
  std::printf("p99 ratio (platform / bare): %.2f\n", bare.p99 > 0 ? platform.p99 / bare.p99 : 0.0);
  // Exit status 3 marks a platform p99 above 5% of the step, 25 ms at 500 ms.
  return platform.p99 <= 0.05 ? 0 : 3;
}
