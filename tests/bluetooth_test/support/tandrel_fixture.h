// The Tandrel dialog in process on the dialog harness: created modeless on the
// test thread (its user-interface thread), the debug channel captured write by
// write, and COM3 a pty line whose far end the test plays (or no COM3 at all).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TandrelDlg.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "hex.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace tandrel_testing {

using testing_support::Bytes;
using testing_support::DebugCapture;

// The dialog with the members the tests reach.
class TandrelProbe : public CTandrelDlg {
 public:
  using CTandrelDlg::m_bInFrame;
  using CTandrelDlg::m_nFrameLen;
  using CTandrelDlg::m_nLink;
  using CTandrelDlg::m_nRxCount;
  using CTandrelDlg::m_nStep;
  using CTandrelDlg::m_rxList;
};

// A control-link frame as the module sends it (the protocol module's).
Bytes control_frame(const std::string& text);
Bytes bytes_of(const std::string& text);

class DialogFixture : public ::testing::Test {
 protected:
  // with_line false: no COM3 entry.
  explicit DialogFixture(bool with_line = true);
  ~DialogFixture() override;

  void open_dialog();
  void close_dialog();
  void click(int id) { ui_.click(id); }  // handled at once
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
  testing_support::DialogHarness ui_;
  std::unique_ptr<testing_support::Harnessed<TandrelProbe>> dlg_;
};

}  // namespace tandrel_testing
