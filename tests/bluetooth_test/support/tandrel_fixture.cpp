/*
 * Byte helpers and a fixture that opens the dialog on the harness, reads what it writes to the pty
 * line and feeds it bytes. feed() blocks until the dialog has handled one received-byte message
 * per byte, so tests can check state right after it.
 */
#include "support/tandrel_fixture.h"

#include "BtFrame.h"

namespace tandrel_testing {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Framing is left to bt_make_frame with the control link, so the tests send what the protocol code
// builds.
Bytes control_frame(const std::string& text) { return bt_make_frame(BT_CONTROL_LINK, text.data(), text.size()); }

DialogFixture::DialogFixture(bool with_line) {
  // Without a line, written() and feed() dereference a null line_ and must not be used.
  if (with_line) line_ = std::make_unique<testing_support::PtyPair>(root_.path() / "dev", "COM3");
}

DialogFixture::~DialogFixture() { close_dialog(); }

void DialogFixture::open_dialog() {
  dlg_ = std::make_unique<testing_support::Harnessed<TandrelProbe>>(ui_);
  ASSERT_TRUE(ui_.open(*dlg_, IDD_TANDREL_DIALOG));
}

void DialogFixture::close_dialog() {
  // Safe to call twice; the destructor calls it after tests that already closed the dialog.
  if (!dlg_) return;
  ui_.close();
  dlg_.reset();
}

void DialogFixture::command(int id) { ::SendMessage(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

CString DialogFixture::label(int id) const {
  CString text;
  dlg_->GetDlgItemText(id, text);
  return text;
}

Bytes DialogFixture::written(size_t at_least) {
  // Blocks for at least the given count, then drains whatever else is already pending.
  Bytes out = line_->read(at_least);
  Bytes rest = line_->read_pending();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void DialogFixture::feed(const Bytes& bytes) {
  // The target is taken before writing, so bytes handled earlier are not counted toward this call.
  int target = ui_.handled(WM_SERIAL_RXBYTE) + static_cast<int>(bytes.size());
  line_->write(bytes);
  ASSERT_TRUE(ui_.wait([&] { return ui_.handled(WM_SERIAL_RXBYTE) >= target; }))
      << "the dialog took " << ui_.handled(WM_SERIAL_RXBYTE) << " of " << target << " bytes";
}

}  // namespace tandrel_testing
