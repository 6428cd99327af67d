// The meter-port loop test of the UART, USB and SD test: frames per tick, the
// reply collection of ReadThread, open and write failures, presses while a port
// test is open or matched; the reports to the main dialog.
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "OmnicheckDlg.h"
#include "support/uart_fixture.h"

namespace {

using namespace uart_testing;

struct PortCase {
  const char* port;
  int button;
  int label;
  DWORD bit;
  unsigned baud;
  speed_t speed;
  DWORD write_multiplier;
  const char* open_trace;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.port; }

const PortCase kPortCases[] = {
    {"COM2", IDC_BTN_COM2_START, IDC_STATIC_COM2, UART_RESULT_COM2, 9600, B9600, 2,
     "UART1] <Serial Init> Open the COM port.\r\n"},
    {"COM6", IDC_BTN_COM6_START, IDC_STATIC_COM6, UART_RESULT_COM6, 115200, B115200, 0,
     "Main] <Serial Init> Open the COM port.\r\n"},
};

class PortTest : public UartTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, OpensAtItsSpeedAndPassesOnTheReply) {
  const PortCase& c = GetParam();
  PtyPair& port = line(c.port);
  COMMTIMEOUTS timeouts{};
  const void* member = nullptr;
  HANDLE handle = nullptr;
  run([&] {
    start_port(c.button, c.label);
    ui_.in_ui([&] {
      GetCommTimeouts(dlg_.m_hComm, &timeouts);
      member = &dlg_.m_hComm;
      handle = dlg_.m_hComm;
    });
    termios t{};
    tcgetattr(port.slave(), &t);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
    EXPECT_EQ((t.c_cflag & (PARENB | CSTOPB)), 0u);
    EXPECT_EQ(frame(port), kFrame);
    port.write(kReply);
    ASSERT_TRUE(ui_.wait([&] { return ui_.text(c.label) == L"테스트 완료"; }));
    EXPECT_EQ(result(), c.bit);
    EXPECT_FALSE(dlg_.m_bRunning.load());
    EXPECT_EQ(dlg_.m_hReadThread, nullptr);
  });
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 50u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, c.write_multiplier);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
  // A frame goes out on every tick until the reply is read: on a busy machine more
  // than one may go before it.
  std::vector<std::wstring> seen = texts(c.label);
  ASSERT_GE(seen.size(), 3u) << testing::PrintToString(seen);
  EXPECT_EQ(seen.front(), L"열기 성공");
  EXPECT_EQ(seen.back(), L"테스트 완료");
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], L"보내기 성공") << i;

  char trace[128];
  std::snprintf(trace, sizeof trace, "\r\nUARTTest] Serial Port : %s:, Baudrate : %u \r\n", c.port, c.baud);
  EXPECT_TRUE(debug_.contains(trace)) << trace;
  EXPECT_TRUE(debug_.contains(c.open_trace));
  std::snprintf(trace, sizeof trace, "\r\nUARTTest] Serial Port handle : %x/%x\r\n", low32(member), low32(handle));
  EXPECT_TRUE(debug_.contains(trace)) << trace;
  std::snprintf(trace, sizeof trace, "\r\nUARTTest] Serial Port Close %s:\r\n", c.port);
  EXPECT_TRUE(debug_.contains(trace)) << trace;
  std::snprintf(trace, sizeof trace, "\r\nUARTTest] Serial Port Close : 0x%x,  0x%x\r\n", low32(handle),
                low32(handle));
  EXPECT_TRUE(debug_.contains(trace)) << trace;
  EXPECT_EQ(debug_.count("UARTTest] Close ReadThread.\r\n"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortTest, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.port); });

TEST_F(UartTest, TenFramesOnePerTickThenTheError) {
  PtyPair& port = line("COM2");
  Bytes sent;
  run([&] {
    ui_.in_ui([&] { dlg_.m_nResult = UART_RESULT_COM2 | UART_RESULT_SD; });  // an earlier pass
    start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM2, L"테스트 오류"));
    sent = port.read_pending();
  });
  ASSERT_EQ(sent.size(), 10 * kFrame.size());
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Bytes(sent.begin() + i * 9, sent.begin() + i * 9 + 9), kFrame) << i;
  EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_SD)) << "the port's bit cleared, the other kept";

  // Each text with the ticks handled before it: the first frame goes at the first
  // tick, one per tick, and the eleventh tick ends the test.
  std::vector<std::pair<std::wstring, size_t>> seen;
  for (const auto& change : ui_.changes(IDC_STATIC_COM2)) seen.emplace_back(change.text, change.mark);
  std::vector<std::pair<std::wstring, size_t>> expected{{L"열기 성공", 0}};
  for (size_t tick = 0; tick < 10; ++tick) expected.emplace_back(L"보내기 성공", tick);
  expected.emplace_back(L"테스트 완료", 10);
  expected.emplace_back(L"테스트 오류", 10);
  EXPECT_EQ(seen, expected);
}

// A reply split into two reads at every position still matches.
TEST_F(UartTest, ReplySplitAnywhereMatches) {
  PtyPair& port = line("COM2");
  run([&] {
    for (size_t at = 1; at < kReply.size(); ++at) {
      SCOPED_TRACE("split at " + std::to_string(at));
      start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
      ASSERT_EQ(frame(port), kFrame);
      feed(port, kReply.substr(0, at));
      EXPECT_FALSE(matched());
      port.write(kReply.substr(at));
      ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM2, L"테스트 완료"));
      EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_COM2));
      port.read_pending();
    }
  });
}

struct CollectionCase {
  const char* name;
  std::vector<std::string> before;  // answers to the first frames, each read whole
  bool matches_after;               // the good reply at the next frame matches
};

void PrintTo(const CollectionCase& c, std::ostream* out) { *out << c.name; }

const CollectionCase kCollectionCases[] = {
    {"stray_byte_before_the_reply", {"~" + kReply}, true},
    {"other_text_with_a_full_stop", {"UART Test Failed."}, true},
    {"longer_than_the_room", {std::string(40, 'x'), kReply}, true},
    {"thirty_one_then_a_full_stop", {std::string(31, 'x') + "."}, true},
    // The reply at the next frame only ends the 31 characters collected before it.
    {"no_full_stop", {"UART Test Complete", "UART Test Complete"}, false},
};

class ReplyCollection : public UartTest, public ::testing::WithParamInterface<CollectionCase> {};

// Text that fails the compare is dropped and the next reply can match; text
// without a full stop never ends the collection.
TEST_P(ReplyCollection, DropsWhatFailsAndMatchesTheNextReply) {
  const CollectionCase& c = GetParam();
  PtyPair& port = line("COM6");
  run([&] {
    start_port(IDC_BTN_COM6_START, IDC_STATIC_COM6);
    for (const std::string& answer : c.before) {
      ASSERT_EQ(frame(port), kFrame);
      feed(port, answer);
      EXPECT_FALSE(matched()) << answer;
    }
    ASSERT_EQ(frame(port), kFrame);
    port.write(kReply);
    if (c.matches_after) {
      ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM6, L"테스트 완료"));
      EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_COM6));
    } else {
      ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM6, L"테스트 오류"));
      EXPECT_EQ(result(), 0u);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyCollection, ::testing::ValuesIn(kCollectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply that comes one byte at a time, each byte landing just after the reader
// took the one before (so often between its last look at the queue and the end of
// its round), is never lost.
TEST_F(UartTest, ReplyDribbledByteByByteIsNeverLost) {
  PtyPair& port = line("COM6");
  run([&] {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      start_port(IDC_BTN_COM6_START, IDC_STATIC_COM6);
      ASSERT_EQ(frame(port), kFrame);
      for (char ch : kReply) {
        port.write(std::string(1, ch));
        // Spins, so that the next byte lands while the reader ends its round.
        ASSERT_TRUE(testing_support::eventually([&] { return port.queued_for_program() == 0; },
                                                std::chrono::seconds(30), std::chrono::nanoseconds(0)));
      }
      ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM6, L"테스트 완료"));
      EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_COM6));
      port.read_pending();
    }
  });
}

TEST_F(UartTest, AbsentPortFailsToOpenAndMayBeRetried) {
  run([&] {
    ASSERT_TRUE(ui_.click(IDC_BTN_COM6_START));
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM6, L"열기 실패"));
    EXPECT_TRUE(ui_.quiet_for(3 * UART_SEND_PERIOD));
    EXPECT_EQ(dlg_.send_ticks.load(), 0) << "no timer";
    EXPECT_FALSE(dlg_.m_bRunning.load());
    ASSERT_TRUE(ui_.click(IDC_BTN_COM6_START));
    ASSERT_TRUE(ui_.wait([&] { return texts(IDC_STATIC_COM6).size() == 2; }));
  });
  EXPECT_EQ(texts(IDC_STATIC_COM6), (std::vector<std::wstring>{L"열기 실패", L"열기 실패"}));
  EXPECT_EQ(debug_.count("UARTTest] <Serial Init> FAILED : Couldn't open the COM port.\r\n"), 2u);
  EXPECT_FALSE(debug_.contains("Main] <Serial Init> Open the COM port."));
}

TEST_F(UartTest, FailedWriteShowsForItsTickAndTheTestGoesOn) {
  PtyPair& port = line("COM2");
  run([&] {
    start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
    ASSERT_EQ(frame(port), kFrame);
    port.hang_up();
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM2, L"테스트 오류"));
  });
  // Ten tries in all: those before the hang-up went out (one at least: the frame
  // read), the rest failed.
  const std::vector<std::wstring> seen = texts(IDC_STATIC_COM2);
  const auto sent = std::count(seen.begin(), seen.end(), std::wstring(L"보내기 성공"));
  ASSERT_GE(sent, 1) << testing::PrintToString(seen);
  std::vector<std::wstring> expected{L"열기 성공"};
  expected.insert(expected.end(), static_cast<size_t>(sent), L"보내기 성공");
  expected.insert(expected.end(), static_cast<size_t>(10 - sent), L"보내기 실패");
  expected.insert(expected.end(), {L"테스트 완료", L"테스트 오류"});
  EXPECT_EQ(seen, expected);
}

TEST_F(UartTest, SecondPortPressWhileOneWaitsIsIgnored) {
  PtyPair& com2 = line("COM2");
  line("COM6");
  run([&] {
    start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
    ASSERT_EQ(frame(com2), kFrame);
    for (int button : {IDC_BTN_COM6_START, IDC_BTN_COM2_START}) ui_.click(button);
    ASSERT_EQ(frame(com2), kFrame) << "the COM2 test goes on";
    com2.write(kReply);
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_COM2, L"테스트 완료"));
  });
  EXPECT_TRUE(texts(IDC_STATIC_COM6).empty());
  EXPECT_EQ(debug_.count("<Serial Init> Open the COM port."), 1u);
  EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_COM2));
}

// A start pressed after the reply matched and before the tick that would close
// that test: the matched test is closed first, its bit kept, then the new one runs.
class PressWhileMatched : public UartTest, public ::testing::WithParamInterface<int> {};

TEST_P(PressWhileMatched, ClosesTheMatchedTestFirst) {
  const int button = GetParam();
  const bool same_port = button == IDC_BTN_COM2_START;
  PtyPair& com2 = line("COM2");
  PtyPair& next = line(same_port ? "COM2" : "COM6");
  const int next_label = same_port ? IDC_STATIC_COM2 : IDC_STATIC_COM6;
  run([&] {
    start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
    ASSERT_EQ(frame(com2), kFrame);
    // On the user-interface thread, so that no tick comes between match and press.
    ui_.in_ui([&] {
      com2.write(kReply);
      ASSERT_TRUE(testing_support::wait_until([&] { return matched(); }));
      ::SendMessage(ui_.hwnd(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                    reinterpret_cast<LPARAM>(::GetDlgItem(ui_.hwnd(), button)));
    });
    EXPECT_EQ(result(), static_cast<DWORD>(UART_RESULT_COM2)) << "the matched bit stays";
    EXPECT_EQ(debug_.count("UARTTest] Close ReadThread.\r\n"), 1u) << "the first reader ended";
    EXPECT_TRUE(debug_.contains("UARTTest] Serial Port Close COM2:"));
    if (!same_port) {
      // The first port is closed: it opens again, exclusively.
      HANDLE again = CreateFile(L"COM2:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
      EXPECT_NE(again, INVALID_HANDLE_VALUE);
      if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    }
    ASSERT_EQ(frame(next), kFrame) << "the new test sends";
  });
  // However many frames went out before the reply, the first test ends complete.
  const auto com2_texts = texts(IDC_STATIC_COM2);
  const auto done = std::find(com2_texts.begin(), com2_texts.end(), std::wstring(L"테스트 완료"));
  ASSERT_NE(done, com2_texts.end()) << testing::PrintToString(com2_texts);
  const auto next_texts = texts(next_label);
  const size_t open = same_port ? static_cast<size_t>(done - com2_texts.begin()) + 1 : 0;
  ASSERT_GT(next_texts.size(), open);
  EXPECT_EQ(next_texts[open], L"열기 성공");
  EXPECT_EQ(debug_.count("UARTTest] Close ReadThread.\r\n"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PressWhileMatched, ::testing::Values(IDC_BTN_COM2_START, IDC_BTN_COM6_START),
                         [](const auto& info) { return info.param == IDC_BTN_COM2_START ? "COM2" : "COM6"; });

// The dialog under the main dialog, which lists each report it gets.
class UartReport : public UartTest {
 protected:
  void SetUp() override { ASSERT_TRUE(main_ui_.open(main_, IDD_OMNICHECK_DIALOG)); }
  void TearDown() override { main_ui_.close(); }

  void pass_port(const char* name, int button, int label) {
    PtyPair& port = line(name);
    start_port(button, label);
    ASSERT_EQ(frame(port), kFrame);
    port.write(kReply);
    ASSERT_TRUE(ui_.wait_text(label, L"테스트 완료"));
  }
  void make_folder(const char* name) { std::filesystem::create_directory(root_.path() / name); }
  void pass_storage(int button) { ASSERT_TRUE(ui_.in_ui([&] { ui_.click(button); })); }
  // The result list's lines after the two of OnInitDialog.
  std::vector<std::wstring> report_lines() {
    std::vector<std::wstring> out;
    HWND list = ::GetDlgItem(main_ui_.hwnd(), IDC_LIST_RESULT);
    const int count = static_cast<int>(::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 2; i < count; ++i) {
      wchar_t text[256] = {};
      ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  std::string report_trace(unsigned report) {
    char trace[96];
    std::snprintf(trace, sizeof trace, "WindowProc message: 0xfdb wParam : 0x5, lParam : 0x%x\r\n", report);
    return trace;
  }

  DialogHarness main_ui_;
  testing_support::Harnessed<COmnicheckDlg> main_{main_ui_};
};

TEST_F(UartReport, OkWithEveryItemPassed) {
  make_folder("SDMemory");
  make_folder("하드 디스크");
  ui_.close_with(IDOK);
  EXPECT_EQ(ui_.run(dlg_, [&] {
    pass_port("COM2", IDC_BTN_COM2_START, IDC_STATIC_COM2);
    pass_port("COM6", IDC_BTN_COM6_START, IDC_STATIC_COM6);
    pass_storage(IDC_BTN_USB_START);
    pass_storage(IDC_BTN_SD_START);
  }, "0.05"), IDOK);
  EXPECT_TRUE(debug_.contains(report_trace(0x60F)));
  EXPECT_EQ(report_lines(), (std::vector<std::wstring>{L">>정상적으로 동작합니다.", L" "}));
}

// OK closes the open port test first; every item's line is listed.
TEST_F(UartReport, OkWithNothingPassed) {
  PtyPair& port = line("COM2");
  ui_.close_with(IDOK);
  EXPECT_EQ(ui_.run(dlg_, [&] {
    start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
    ASSERT_EQ(frame(port), kFrame);
  }, "0.05"), IDOK);
  EXPECT_TRUE(debug_.contains(report_trace(0x400)));
  EXPECT_EQ(debug_.count("UARTTest] Close ReadThread.\r\n"), 1u);
  EXPECT_EQ(report_lines(), (std::vector<std::wstring>{L">>오류가 발생하였습니다.", L">>오류내용은 아래와 같습니다.",
                                                       L"    혈당계쪽 통신 오류.", L"    혈압계쪽 통신 오류.",
                                                       L"    SD Card 오류.", L"    USB 오류.", L" "}));
}

TEST_F(UartReport, CancelReportsZeroWhateverPassed) {
  make_folder("SDMemory");
  ui_.close_with(IDCANCEL);
  EXPECT_EQ(ui_.run(dlg_, [&] {
    pass_storage(IDC_BTN_SD_START);
    pass_port("COM6", IDC_BTN_COM6_START, IDC_STATIC_COM6);
  }, "0.05"), IDCANCEL);
  EXPECT_TRUE(debug_.contains(report_trace(0)));
  EXPECT_EQ(report_lines(), (std::vector<std::wstring>{L">>검사를 취소하였습니다.", L" "}));
}

}  // namespace
