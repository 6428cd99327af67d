// The Tandrel dialog in process: created modeless on the test thread (its
// user-interface thread), the debug channel captured write by write, and COM3 a
// pty line whose far end the test plays (or no COM3 at all).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TandrelDlg.h"
#include "pty_pair.h"
#include "pump.h"
#include "temp_root.h"

namespace tandrel_testing {

using Bytes = std::vector<uint8_t>;

// The dialog with its insides reachable.
class TandrelProbe : public CTandrelDlg {
 public:
  using CTandrelDlg::m_bInFrame;
  using CTandrelDlg::m_nFrameLen;
  using CTandrelDlg::m_nLink;
  using CTandrelDlg::m_nRxCount;
  using CTandrelDlg::m_nStep;
  using CTandrelDlg::m_rxList;
};

// Every write to the debug channel while it lives, one entry per write.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  std::vector<std::string> writes() const;
  std::string text() const;  // all writes joined
  // Writes that trace one received byte ("%02X, " or the masked "**, ").
  size_t byte_traces() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

// Handles this thread's messages until done() holds or the limit passes.
using testing_support::pump_until;

// A control-link frame as the module sends it (flags 0, length < 256).
Bytes control_frame(const std::string& text);
Bytes bytes_of(const std::string& text);

class DialogFixture : public ::testing::Test {
 protected:
  // with_line false: no COM3 entry.
  explicit DialogFixture(bool with_line = true);
  ~DialogFixture() override;

  void open_dialog();
  void close_dialog();
  void click(int id);
  void command(int id);  // WM_COMMAND without a control, as for 1016
  CString label(int id) const;
  // The bytes the dialog has written and not yet read, after a command.
  Bytes written(size_t at_least);
  // Feeds bytes to the dialog and handles messages until it has taken them all.
  void feed(const Bytes& bytes);
  void feed(const std::string& text) { feed(bytes_of(text)); }

  testing_support::TempRoot root_;
  std::unique_ptr<testing_support::PtyPair> line_;
  DebugCapture debug_;
  std::unique_ptr<TandrelProbe> dlg_;
};

}  // namespace tandrel_testing
