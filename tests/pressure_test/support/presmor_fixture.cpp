#include "presmor_fixture.h"

#include <unistd.h>

#include "ScmDriver.h"

namespace presmor_testing {

PresmorTest::PresmorTest() {
  // Whether the program still holds COM6 as the connector goes off.
  scm_.on_call([](DWORD code) -> std::string {
    if (code != IOCTL_SCM_BP_OFF) return {};
    HANDLE h = CreateFile(L"COM6:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "com6 held";
    CloseHandle(h);
    return "com6 free";
  });
  exhaust_event_ = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  ui_.watch(IDC_STATIC_TEXT, [this] { return stdout_.length(); });
  ui_.close_with(IDC_BUTTON_EXIT);
}

PresmorTest::~PresmorTest() {
  if (HasFailure()) {
    // The failure messages went to the captured output; show them with it.
    std::string text = "--- standard output of the test ---\n" + out() + "\n---\n";
    [[maybe_unused]] ssize_t n = ::write(2, text.data(), text.size());
  }
  CloseHandle(exhaust_event_);
}

void PresmorTest::run(const std::function<void()>& script, const char* scale) { ui_.run(dlg_, script, scale); }

void PresmorTest::expect_frame(const Bytes& frame, const char* what) {
  Bytes got = read(frame.size());
  EXPECT_EQ(hex(got), hex(frame)) << what;
}

void PresmorTest::feed(const Bytes& bytes, const std::function<void(size_t)>& check) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    int before = ui_.handled(WM_SERIAL_RXBYTE);
    line_.write(&bytes[i], 1);
    ASSERT_TRUE(ui_.wait([&] { return ui_.handled(WM_SERIAL_RXBYTE) > before; })) << "byte " << i << " not handled";
    if (check) check(i);
  }
}

Bytes PresmorTest::click_in_ui(int id, int& family) {
  Bytes written;
  in_ui([&] {
    line_.read_pending();
    family = dlg_.m_nProtocol;
    dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    written = line_.read_pending();
  });
  return written;
}

Bytes PresmorTest::quiet_for_periods(int periods) {
  EXPECT_TRUE(ui_.quiet_for(static_cast<DWORD>(periods * BP_PROBE_PERIOD)));
  // Whatever the program wrote is on the line before the test's tick is handled.
  in_ui([] {});
  return line_.read_pending();
}

}  // namespace presmor_testing
