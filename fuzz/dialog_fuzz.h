// One dialog of a program up for a whole fuzz run, on the harness's thread: an
// offscreen QApplication, a terminal root of its own (no devices, so every
// device and port the dialog opens is missing), the dialog opened modeless on
// the shared dialog harness with an unopened serial port object. Bytes go in as
// the serial layer hands them over: into the port's ring, then WM_SERIAL_RXBYTE.
#pragma once

#include <QApplication>

#include <cstdint>
#include <cstdlib>

#include "MySerial.h"
#include "dialog_harness.h"
#include "fuzz_check.h"
#include "fuzz_root.h"

namespace fuzzing {

template <class Probe>
class DialogFuzz {
 public:
  explicit DialogFuzz(UINT template_id) : app_(argc_, argv_) {
    quiet();
    if (!harness_.open(dialog_, template_id)) fail("the dialog does not open");
  }
  DialogFuzz(const DialogFuzz&) = delete;
  DialogFuzz& operator=(const DialogFuzz&) = delete;

  Probe& dialog() { return dialog_; }
  HWND hwnd() const { return dialog_.GetSafeHwnd(); }

  // One received byte, handled before this returns.
  void receive(CMySerial*& port, uint8_t b) {
    if (!port) port = new CMySerial();  // the dialog's own object, which it deletes
    port->PutByte(&b);
    ::SendMessage(hwnd(), WM_SERIAL_RXBYTE, 0, 0);
  }

  // Handles what the dialog posted itself, leaving its timers, whose ticks
  // depend on the clock, alone.
  void settle() {
    MSG msg;
    for (int i = 0; i < 10000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (msg.message == WM_TIMER) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }

  std::wstring text(int id) const {
    wchar_t buffer[1024] = {};
    ::GetDlgItemText(hwnd(), id, buffer, 1023);
    return buffer;
  }

 private:
  static inline int argc_ = 1;
  static inline char name_[] = "fuzz";
  static inline char* argv_[] = {name_, nullptr};

  FuzzRoot root_;
  QApplication app_;
  testing_support::DialogHarness harness_;
  testing_support::Harnessed<Probe> dialog_{harness_};
};

// The dialog for the whole run, made on first use. It is never taken down: at
// exit the class library's per-thread state is already gone.
template <class Probe>
DialogFuzz<Probe>& dialog_fuzz(UINT template_id) {
  static DialogFuzz<Probe>* const fuzz = [&] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new DialogFuzz<Probe>(template_id);
  }();
  return *fuzz;
}

}  // namespace fuzzing
