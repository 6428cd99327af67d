// The UART, USB and SD test driven in process on the dialog harness: a pty linked
// as COM2 and one as COM6 (each made on demand, so that a port can be absent),
// the four labels watched, each text marked with the send ticks handled so far.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "JnjFrame.h"
#include "UARTTest.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "hex.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace uart_testing {

using testing_support::Bytes;
using testing_support::DialogHarness;
using testing_support::PtyPair;

inline const std::string kReply = "UART Test Complete.";
inline const Bytes kFrame{0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};

class UartProbe : public CUARTTest {
 public:
  using CUARTTest::m_bReplyOk;
  using CUARTTest::m_bRunning;
  using CUARTTest::m_hComm;
  using CUARTTest::m_hReadThread;
  using CUARTTest::m_nResult;
  using CUARTTest::m_nTryCount;
  std::atomic<int> send_ticks{0};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = CUARTTest::WindowProc(message, wparam, lparam);
    if (message == WM_TIMER && wparam == TIMER_UART_SEND) ++send_ticks;
    return result;
  }
};

inline UINT low32(const void* p) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(p)); }

class UartTest : public ::testing::Test {
 protected:
  static constexpr int kLabels[] = {IDC_STATIC_COM2, IDC_STATIC_COM6, IDC_STATIC_SD, IDC_STATIC_USB};

  UartTest() {
    for (int id : kLabels) ui_.watch(id, [this] { return static_cast<size_t>(dlg_.send_ticks.load()); });
  }
  ~UartTest() override {
    if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  }

  // The line of a port, made the first time it is asked for.
  PtyPair& line(const char* port) {
    auto& slot = std::string(port) == "COM2" ? com2_ : com6_;
    if (!slot) slot = std::make_unique<PtyPair>(root_.path() / "dev", port);
    return *slot;
  }

  void run(const std::function<void()>& script, const char* scale = "0.05") { ui_.run(dlg_, script, scale); }

  // --- for the script thread ---
  // Presses a port's start and waits until the port is open.
  void start_port(int button, int label) {
    const size_t before = ui_.texts(label).size();
    ASSERT_TRUE(ui_.click(button));
    ASSERT_TRUE(ui_.wait([&] { return ui_.texts(label).size() > before; }));
    ASSERT_EQ(ui_.text(label), L"열기 성공");
  }
  // The next frame the program sends on the line.
  Bytes frame(PtyPair& line) { return line.read(kFrame.size(), std::chrono::seconds(30)); }
  // Writes bytes and waits until ReadThread has taken every one and ended its round.
  void feed(PtyPair& line, const std::string& bytes) {
    const size_t rounds = debug_.count("length : 0 ");
    line.write(bytes);
    ASSERT_TRUE(ui_.wait([&] { return line.queued_for_program() == 0 && debug_.count("length : 0 ") > rounds; }))
        << "queued " << line.queued_for_program();
  }
  bool matched() const { return dlg_.m_bReplyOk.load() != FALSE; }
  DWORD result() const { return dlg_.m_nResult.load(); }
  // Every text a label was given, from the dialog's start.
  std::vector<std::wstring> texts(int label) const { return ui_.texts(label); }

  testing_support::TempRoot root_;
  testing_support::DebugCapture debug_;
  DialogHarness ui_;
  testing_support::Harnessed<UartProbe> dlg_{ui_};

 private:
  std::unique_ptr<PtyPair> com2_;
  std::unique_ptr<PtyPair> com6_;
};

}  // namespace uart_testing
