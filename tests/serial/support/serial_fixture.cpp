/*
 * Builds what the serial tests share: a hidden popup window whose procedure hands WM_SERIAL_RXBYTE
 * and WM_APP to the test's callbacks, counts of this process's open descriptors and threads read
 * from /proc, and a fixture that creates a CMySerial and, unless a test replaces the handler,
 * appends each byte the owner is told of, taken with GetByte, to received_.
 */
#include "support/serial_fixture.h"

#include <dirent.h>

namespace testing_support {

namespace {

constexpr const wchar_t* kClass = L"SerialTestOwner";

// Counts a folder's entries except names starting with a dot, and gives -1 when the folder cannot
// be opened.
int count_entries(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

}  // namespace

OwnerWindow::OwnerWindow() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &OwnerWindow::proc;
  wc.lpszClassName = kClass;
  RegisterClass(&wc);  // already there after the first test
  hwnd_ = CreateWindowEx(0, kClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
  if (!hwnd_) std::abort();
  // The static procedure finds the object through this pointer; messages that arrive before it is
  // set find null and go to DefWindowProc.
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

OwnerWindow::~OwnerWindow() { DestroyWindow(hwnd_); }

LRESULT CALLBACK OwnerWindow::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (message == WM_SERIAL_RXBYTE && self && self->on_serial_byte) {
    self->on_serial_byte();
    return 0;
  }
  if (message == WM_APP && self && self->on_app) {
    self->on_app();
    return 0;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

int open_descriptors() { return count_entries("/proc/self/fd"); }
int running_threads() { return count_entries("/proc/self/task"); }

SerialFixture::SerialFixture() : serial_(new CMySerial) {
  owner_.on_serial_byte = [this] { received_.push_back(serial_->GetByte()); };
}

// Tests that delete serial_ themselves set it to null, so this delete does nothing for them.
SerialFixture::~SerialFixture() { delete serial_; }

}  // namespace testing_support
