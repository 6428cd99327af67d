// CMySerial on a pty line linked as COM2, owned by a window of the test's thread.
// The test thread is the owner's user-interface thread: messages are handled only
// while it pumps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "MySerial.h"
#include "pty_pair.h"
#include "pump.h"
#include "temp_root.h"

namespace testing_support {

class OwnerWindow {
 public:
  OwnerWindow();
  ~OwnerWindow();
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  std::function<void()> on_serial_byte;  // runs for each WM_SERIAL_RXBYTE
  std::function<void()> on_app;          // runs for each WM_APP

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};



// Descriptors and threads of this process now.
int open_descriptors();
int running_threads();

class SerialFixture : public ::testing::Test {
 protected:
  SerialFixture();
  ~SerialFixture() override;

  BOOL open(DWORD baud, const wchar_t* name = L"COM2:") {
    return serial_->OpenPort(owner_.hwnd(), name, baud, nullptr);
  }
  // Bytes the open port has received and the reader has not read yet.
  int queued_in_port() {
    COMSTAT stat{};
    return ClearCommError(serial_->m_hPort, nullptr, &stat) ? static_cast<int>(stat.cbInQue) : -1;
  }
  // Pumps until the handler has taken `count` bytes in all.
  bool receive(size_t count) {
    return pump_until([&] { return received_.size() >= count; });
  }

  TempRoot root_;
  PtyPair line_{root_.path() / "dev", "COM2"};
  OwnerWindow owner_;
  CMySerial* serial_ = nullptr;
  std::vector<uint8_t> received_;
};

}  // namespace testing_support
