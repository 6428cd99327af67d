#include "support/tandrel_fixture.h"

#include "kernel/debug.h"

namespace tandrel_testing {

DebugCapture::DebugCapture() {
  kernel::set_debug_sink([this](std::string_view text) {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(text);
  });
}

DebugCapture::~DebugCapture() { kernel::set_debug_sink(nullptr); }

std::vector<std::string> DebugCapture::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string DebugCapture::text() const {
  std::string out;
  for (const auto& w : writes()) out += w;
  return out;
}

size_t DebugCapture::byte_traces() const {
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  size_t n = 0;
  for (const auto& w : writes())
    if (w == "**, " || (w.size() == 4 && is_hex(w[0]) && is_hex(w[1]) && w.substr(2) == ", ")) ++n;
  return n;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes control_frame(const std::string& text) {
  Bytes frame{0xBF, 0xFF, 0x00, static_cast<uint8_t>(text.size())};
  for (char c : text) frame.push_back(static_cast<uint8_t>(c));  // (insert trips a false array-bounds warning at -O2)
  frame.push_back(0x00);
  return frame;
}

DialogFixture::DialogFixture(bool with_line) {
  if (with_line) line_ = std::make_unique<testing_support::PtyPair>(root_.path() / "dev", "COM3");
}

DialogFixture::~DialogFixture() { close_dialog(); }

void DialogFixture::open_dialog() {
  dlg_ = std::make_unique<TandrelProbe>();
  ASSERT_TRUE(dlg_->Create(IDD_TANDREL_DIALOG));
  AfxGetApp()->m_pMainWnd = dlg_.get();
}

void DialogFixture::close_dialog() {
  if (!dlg_) return;
  if (dlg_->m_hWnd) dlg_->DestroyWindow();
  AfxGetApp()->m_pMainWnd = nullptr;
  dlg_.reset();
}

void DialogFixture::click(int id) {
  HWND button = ::GetDlgItem(dlg_->m_hWnd, id);
  ASSERT_NE(button, nullptr) << id;
  ::SendMessage(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void DialogFixture::command(int id) { ::SendMessage(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

CString DialogFixture::label(int id) const {
  CString text;
  dlg_->GetDlgItemText(id, text);
  return text;
}

Bytes DialogFixture::written(size_t at_least) {
  Bytes out = line_->read(at_least);
  Bytes rest = line_->read_pending();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void DialogFixture::feed(const Bytes& bytes) {
  size_t target = debug_.byte_traces() + bytes.size();
  line_->write(bytes);
  ASSERT_TRUE(pump_until([&] { return debug_.byte_traces() >= target; }))
      << "the dialog took " << debug_.byte_traces() << " of " << target << " bytes";
}

}  // namespace tandrel_testing
