// Start, Stop, the exhaust button and closing the dialog.
#include <algorithm>
#include <filesystem>
#include <string>

#include "support/presmor_fixture.h"
#include "support/presmor_texts.h"

namespace {

using namespace presmor_testing;

const std::string kMonitorWake = ".\\PresmorDlg.cpp\t829\tEmergencyThread\t\n";

using Buttons = PresmorTest;

// Ways to bring the dialog into a state, with the time scale they need.
struct State {
  const char* name;
  const char* scale;
  void (*reach)(PresmorTest& t);
  int family;  // the family of that state, -1: whichever is current
};

void PrintTo(const State& s, std::ostream* out) { *out << s.name; }

void probing(PresmorTest&) {}

void not_found(PresmorTest& t) { ASSERT_TRUE(t.wait_status(kNotFound)); }

void and_connected(PresmorTest& t) {
  auto& a = t;
  a.read(kAndConfig.size());
  a.send(kAndConnectionReply);
  ASSERT_TRUE(a.wait_status(kAndConnected));
}

void jenex_connected(PresmorTest& t) {
  auto& a = t;
  a.read(kAndConfig.size() + kJenexConfig.size());
  ASSERT_TRUE(a.wait_probe_ticks(1));
  a.send(kJenexConnectionReply);
  ASSERT_TRUE(a.wait_status(kPressStart));
}

const State kStates[] = {
    {"probing", "1", probing, -1},
    {"not found", "0.05", not_found, PROTOCOL_JENEX},
    {"A&D connected", "1", and_connected, PROTOCOL_AND},
    {"Jenex connected", "1", jenex_connected, PROTOCOL_JENEX},
};

class ButtonsInState : public PresmorTest, public ::testing::WithParamInterface<State> {};

TEST_P(ButtonsInState, StartAndStopSendTheCurrentFamilysFrames) {
  const State& s = GetParam();
  run(
      [&] {
        s.reach(*this);
        int family = -1;
        Bytes start = click_in_ui(IDC_BUTTON_START, family);
        if (s.family >= 0) {
          EXPECT_EQ(family, s.family);
        }
        EXPECT_EQ(hex(start), hex(family == PROTOCOL_JENEX ? kJenexStart : kAndStart));
        Bytes stop = click_in_ui(IDC_BUTTON_STOP, family);
        EXPECT_EQ(hex(stop), hex(family == PROTOCOL_JENEX ? kJenexStop : kAndEnd));
        std::string names = family == PROTOCOL_JENEX ? "Send Start Measurement Command Send Jenex Stop Command "
                                                     : "Send AND Start Command Send End Measurement Command ";
        EXPECT_NE(out().find(names), std::string::npos) << out();
      },
      s.scale);
}

INSTANTIATE_TEST_SUITE_P(States, ButtonsInState, ::testing::ValuesIn(kStates),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(c); }, '_');
                           return n;
                         });

// The command names of the configuration frames and of one stop, in order.
std::vector<std::string> names_in(const std::string& out) {
  static const char* const kNames[] = {"AND Send Configuration Command \n", "Jenex Send Configuration Command \n",
                                       "Send End Measurement Command ", "Send Jenex Stop Command "};
  std::vector<std::pair<size_t, std::string>> found;
  for (const char* name : kNames)
    for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1))
      found.emplace_back(at, name);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(f.second);
  return names;
}

TEST_F(Buttons, ExhaustDuringProbingSwitchesTheConnectorAndTheCycleGoesOn) {
  run([&] {
    read(kAndConfig.size());
    press_exhaust();
    ASSERT_TRUE(wait_status(kExhaust));
    ASSERT_TRUE(wait_status(kNotFound));
  }, "0.25");
  // The stop of the family whose configuration frame went out last; ten frames in all.
  auto names = names_in(out());
  ASSERT_EQ(names.size(), 12u) << out();  // ten frames, the exhaust's stop, the closing stop
  auto stop = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.find("Configuration") == n.npos; });
  ASSERT_NE(stop, names.begin());
  bool and_before = stop[-1].rfind("AND", 0) == 0;
  EXPECT_EQ(*stop, and_before ? "Send End Measurement Command " : "Send Jenex Stop Command ");
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("Configuration") != n.npos; }),
            10);
  // Only the end of the cycle overwrote the exhaust text.
  std::vector<std::wstring> texts;
  for (const auto& c : changes()) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{kConnecting, kExhaust, kNotFound}));
  // Connector: on at start-up, off and on again for the button, off at closing.
  std::vector<std::string> scm;
  for (const auto& e : journal())
    if (e.rfind("scm ", 0) == 0) scm.push_back(e);
  EXPECT_EQ(scm, (std::vector<std::string>{"scm 5001", "scm 5002", "scm 5001", "scm 5002"}));
}

TEST_F(Buttons, ExhaustAfterAJenexConnectionSendsTheJenexStop) {
  run(
      [&] {
        jenex_connected(*this);
        line_.read_pending();
        press_exhaust();
        ASSERT_TRUE(wait_status(kExhaust));
        expect_frame(kJenexStop, "stop frame for the exhaust button");
      },
      "1");
}

TEST_P(ButtonsInState, ClosingSendsTheStopThenClosesThePortThenTheConnectorThenTheMonitor) {
  const State& s = GetParam();
  int family = -1;
  size_t closing_from = 0;
  run(
      [&] {
        s.reach(*this);
        in_ui([&] {
          line_.read_pending();
          family = dlg().m_nProtocol;
          closing_from = journal().size();
          // X; the dialog ends once this returns.
          dlg().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_EXIT, BN_CLICKED), 0);
        });
      },
      s.scale);
  // The stop frame was written while the port was open (the purge at closing may
  // drop it from a pty before the far side reads it, so the line is not read).
  const std::string stop_name = family == PROTOCOL_JENEX ? "Send Jenex Stop Command " : "Send End Measurement Command ";
  ASSERT_GE(out().size(), stop_name.size());
  EXPECT_EQ(out().substr(out().size() - stop_name.size()), stop_name);
  EXPECT_EQ(debug().find("Serial Port WriteData Failed"), std::string::npos);
  auto all = journal();
  std::vector<std::string> closing(all.begin() + static_cast<long>(closing_from), all.end());
  auto off = std::find(closing.begin(), closing.end(), "scm 5002");
  ASSERT_NE(off, closing.end());
  ASSERT_NE(off + 1, closing.end());
  EXPECT_EQ(off[1], "com6 free") << "the port is closed before the connector goes off";
  auto wake = std::find(closing.begin(), closing.end(), "debug " + kMonitorWake);
  EXPECT_NE(wake, closing.end()) << "the monitor was stopped";
  EXPECT_GT(wake, off) << "the monitor stops after the connector";
}

TEST_F(Buttons, WithoutTheSystemControlDriverTheDialogGoesOn) {
  const std::wstring kNoMeter = L"혈압계 연결이 되어있지 않습니다.";
  remove_scm();
  run([&] {
    ASSERT_TRUE(wait_status(kNotFound));
    press_exhaust();
    // The exhaust text, then the connector's failure text over it.
    ASSERT_TRUE(wait_status(kNoMeter));
  });
  std::vector<std::wstring> texts;
  for (const auto& c : changes()) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{kNoMeter, kConnecting, kNotFound, kExhaust, kNoMeter}));
  // Switching off fails quietly: the debug channel only (exhaust and closing).
  size_t count = 0;
  for (size_t at = debug().find("ScmOpenHandle failed!\r\n"); at != std::string::npos;
       at = debug().find("ScmOpenHandle failed!\r\n", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(Buttons, WithoutThePortEveryWriteFailsAndTheCycleEnds) {
  std::filesystem::remove(root_.path() / "dev" / "COM6");
  run([&] {
    ASSERT_TRUE(wait_status(kNotFound));
    click(IDC_BUTTON_START);
    ASSERT_TRUE(testing_support::wait_until([&] { return out().find("Send Start Measurement Command ") != std::string::npos; },
                                            std::chrono::seconds(30)));
  });
  std::string d = debug();
  EXPECT_NE(d.find("Serial Port Open Failed"), std::string::npos);
  EXPECT_EQ(d.find("COM6 open"), std::string::npos);
  size_t failed = 0;
  for (size_t at = d.find("Serial Port WriteData Failed"); at != std::string::npos;
       at = d.find("Serial Port WriteData Failed", at + 1))
    ++failed;
  EXPECT_EQ(failed, 12u);  // ten configuration frames, Start, and the stop at closing
}

}  // namespace
